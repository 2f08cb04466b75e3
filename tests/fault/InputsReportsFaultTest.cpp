// The structure reader, the profile reader and the reports where the system refuses: memory for
// the atom table, reads and seeks of the input files, writes of the report lines.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "inputs/AtomTable.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/ResidueAverages.h"
#include "run/FileStreams.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

// Three atoms of residues 1, 1 and 2 (shortened atom lines: nothing after the B-factor).
const std::string structure = "HEADER    FAULTS\n"
                              "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 20.00\n"
                              "ATOM      2  CA  GLY A   1      11.104   6.134  -6.504  1.00 30.67\n"
                              "HETATM    3  O   HOH     2      11.104   6.134  -6.504  1.00  0.00\n"
                              "END\n";

class InputsFaultTest : public testing::Test {
protected:
  void SetUp() override { fakePlatform().reset(); }
  void TearDown() override {
    for (StreamNumber stream : {streams::structure, streams::profile, streams::bResidue,
                                streams::rmsfResidue, streams::rmsfAtomic}) {
      closeStream(stream);
    }
    fakePlatform().reset();
  }

  void load(AtomTable& table) {
    fakePlatform().addFile("s.pdb", structure);
    openExisting(streams::structure, "s.pdb");
    loadStructure(streams::structure, table);
    closeStream(streams::structure);
  }
};

TEST_F(InputsFaultTest, RefusedTableIsReport41) {
  // A load that succeeds shows how many allocations it makes; the table's is the last of them.
  AtomTable table;
  load(table);
  ASSERT_EQ(table.size(), 3u);
  const auto allocations = static_cast<int>(fakePlatform().allocationCalls());
  ASSERT_GE(allocations, 1);

  fakePlatform().reset();
  fakePlatform().failAllocationsAfter(allocations - 1);
  EXPECT_EXIT(
      {
        AtomTable refused;
        load(refused);
      },
      testing::ExitedWithCode(41), "quaxel: severe \\(41\\): insufficient virtual memory\n");
}

// The reads of both passes are guarded, yet a read the system refuses, or a line that finds no
// memory, is no end of the file: the run ends with its report instead of loading part of the
// structure and announcing a finished report with atoms missing.
TEST_F(InputsFaultTest, RefusedReadsOfTheStructureEndTheRun) {
  struct RefusalCase {
    const char* name;
    void (*refuse)();
    int report;
    const char* stderrPattern;
  };
  const RefusalCase cases[] = {
      {"no memory for the line buffer", [] { fakePlatform().failAllocationsAfter(0); }, 98,
       "^quaxel: severe \\(98\\): cannot allocate memory for the file buffer - out of memory, "
       "unit 10, file s.pdb\n"},
      {"a read of the counting pass", [] { fakePlatform().failReadsAfter(0); }, 39,
       "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read, unit 10, file "
       "s.pdb\n"},
      // The first read tells that the file is no mmCIF, the second takes the whole file, the
      // third meets its end; the filling pass's first read is refused.
      {"a read of the filling pass", [] { fakePlatform().failReadsAfter(3); }, 39,
       "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read, unit 10, file "
       "s.pdb\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.refuse();
          AtomTable table;
          load(table);
        },
        testing::ExitedWithCode(c.report), c.stderrPattern);
  }
}

// An mmCIF file is read whole before it is parsed: a refused read at any point is report 39,
// never a file cut short.
TEST_F(InputsFaultTest, RefusedReadsOfAnMmcifStructureEndTheRun) {
  const std::string mmcif = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n1 20\n";
  for (int reads = 0; reads < 2; ++reads) {
    SCOPED_TRACE(testing::Message() << reads << " reads before the refusal");
    EXPECT_EXIT(
        {
          fakePlatform().failReadsAfter(reads);
          fakePlatform().addFile("s.cif", mmcif);
          openExisting(streams::structure, "s.cif");
          AtomTable table;
          loadStructure(streams::structure, table);
        },
        testing::ExitedWithCode(39),
        "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read, unit 10, file "
        "s.cif\n");
  }
}

// Reads of one byte, as a pipe may give them, still tell the byte order mark and the data block
// apart from a fixed-column file.
TEST_F(InputsFaultTest, MmcifInReadsOfOneByte) {
  fakePlatform().limitReadSize(1);
  fakePlatform().addFile("s.cif", "\xEF\xBB\xBF# made by hand\ndata_x\nloop_\n_atom_site.id\n"
                                  "_atom_site.B_iso_or_equiv\n1 20\n2 '30'\n");
  openExisting(streams::structure, "s.cif");
  AtomTable table;
  loadStructure(streams::structure, table);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(2).serial, 2);
  EXPECT_EQ(table.at(2).bFactor, 30.0f);
}

TEST_F(InputsFaultTest, RefusedRewindIsReport20) {
  fakePlatform().failSeeks();
  EXPECT_EXIT(
      {
        AtomTable table;
        load(table);
      },
      testing::ExitedWithCode(20), "quaxel: severe \\(20\\): REWIND error, unit 10, file s.pdb");
}

TEST_F(InputsFaultTest, RefusedReadOfTheProfileHeaderIsReport39) {
  AtomTable table;
  load(table);
  fakePlatform().addFile("p.xvg", "# header\n    1   0.1000\n");
  openExisting(streams::profile, "p.xvg");
  fakePlatform().failReadsAfter(0);
  EXPECT_EXIT(mergeProfile(streams::profile, table), testing::ExitedWithCode(39),
              "quaxel: severe \\(39\\): error during read, unit 13, file p.xvg");
}

TEST_F(InputsFaultTest, RefusedReadOfTheProfileDataIsReport39) {
  AtomTable table;
  load(table);
  fakePlatform().addFile("p.xvg", "# header\n    1   0.1000\n    2   0.2000\n    3   0.3000\n");
  openExisting(streams::profile, "p.xvg");
  fakePlatform().limitReadSize(24); // the header and the first value line, then a refusal
  fakePlatform().failReadsAfter(1);
  EXPECT_EXIT(mergeProfile(streams::profile, table), testing::ExitedWithCode(39),
              "^quaxel: fake error 5\nquaxel: severe \\(39\\): error during read, unit 13, file "
              "p.xvg\n");
}

// A refused write ends the run with report 38 for the report's stream, at every line.
TEST_F(InputsFaultTest, RefusedReportLineIsReport38) {
  AtomTable table;
  load(table);
  struct ReportCase {
    const char* name;
    StreamNumber stream;
    const char* file;
    int lines;
    void (*write)(const AtomTable&);
  };
  const ReportCase cases[] = {
      {"B-factor residues", streams::bResidue, "B-residue.txt", 2,
       [](const AtomTable& t) {
         writeResidueAverages(t, AveragedValue::BFactor, streams::bResidue, 'Y');
       }},
      {"RMSF residues", streams::rmsfResidue, "rmsf-residue.txt", 2,
       [](const AtomTable& t) {
         writeResidueAverages(t, AveragedValue::Rmsf, streams::rmsfResidue, '\0');
       }},
      {"atomic RMSF", streams::rmsfAtomic, "rmsf-atomic.txt", 3,
       [](const AtomTable& t) { writeAtomicRmsf(t, streams::rmsfAtomic); }},
  };
  for (const ReportCase& c : cases) {
    for (int written = 0; written < c.lines; ++written) {
      SCOPED_TRACE(testing::Message() << c.name << ", refused after " << written << " lines");
      createOrReplace(c.stream, c.file);
      fakePlatform().failWritesAfter(written);
      EXPECT_EXIT(c.write(table), testing::ExitedWithCode(38),
                  std::string("quaxel: severe \\(38\\): error during write, unit ") +
                      std::to_string(c.stream) + ", file " + c.file);
      fakePlatform().clearFailures();
      closeStream(c.stream);
    }
  }
}

} // namespace
} // namespace kavri
