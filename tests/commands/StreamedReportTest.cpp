// The streamed reading of the report commands against the dialogue's table: for every chunk
// size and number of threads, the same bytes as loading the whole table and writing its report,
// on a structure whose runs, long lines, line ends and failing numbers fall across chunks.
#include "commands/StreamedReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "inputs/LineChunks.h"
#include "inputs/ProfileReader.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/ResidueAverages.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

// The report of a request, its pieces joined.
bool reportOf(const StreamedRequest& request, const std::string& structure,
              const std::string& profile, std::string& report, std::string& problem) {
  ReportPieces pieces;
  if (!makeStreamedReport(request, structure, profile, pieces, problem)) {
    return false;
  }
  report.clear();
  for (const std::string& piece : pieces) {
    report += piece;
  }
  return true;
}

// Runs of 1 to 40 atoms (so that some span many small chunks), B-factors of every kind of
// digit, CR LF on some lines, a header line longer than any chunk, a line whose x does not
// convert (its B-factor stays NaN), and no line end at the end.
std::string structure() {
  std::string text = "HEADER    " + std::string(20000, 'H') + "\n";
  char line[128];
  int serial = 0;
  for (int run = 0; run < 600; ++run) {
    const int atoms = 1 + (run * 7) % 40;
    for (int a = 0; a < atoms; ++a) {
      ++serial;
      std::snprintf(line, sizeof line,
                    "%s%5d  CA  %3s %c%4d      11.104   6.134  -6.504  1.00%6.2f           C%s",
                    serial % 13 == 0 ? "HETATM" : "ATOM  ", serial % 100000,
                    run % 3 == 0 ? "GLY" : "LYS", "AB"[run / 300], run % 9999,
                    (serial * 7919 % 99999) / 100.0, serial % 5 == 0 ? "\r\n" : "\n");
      text += line;
    }
    if (run == 100) {
      text += "ATOM     99  CA  GLY A 100      11,1x4   6.134  -6.504  1.00 20.00           C\n";
      text += "REMARK " + std::string(3000, 'R') + "\n";
    }
  }
  text.pop_back(); // the last line without its line end
  return text;
}

TEST(StreamedReport, EveryChunkSizeAndThreadCountWritesTheDialoguesBytes) {
  const std::string bytes = structure();
  test::TempFolder folder;
  folder.write("s.pdb", bytes);
  const std::string name = (folder / "s.pdb").string();
  AtomTable table;
  FixedFieldReader reader(bytes);
  ASSERT_TRUE(loadStructure(reader, table));
  struct ReportCase {
    const char* name;
    StreamedRequest request;
    std::string expected;
  };
  std::string profile = "# profile\n@    title \"RMS fluctuation\"\n";
  for (std::size_t i = 1; i <= table.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%5zu   %6.4f\n", i % 100000,
                  static_cast<double>(i * 37 % 9000 + 100) / 10000.0);
    profile += line;
  }
  folder.write("p.xvg", profile);
  FixedFieldReader profileReader(profile);
  ASSERT_TRUE(mergeProfile(profileReader, table));
  std::string rmsf;
  FixedFieldWriter rmsfWriter(rmsf);
  writeResidueAverages(table, AveragedValue::Rmsf, rmsfWriter, '\0');
  std::string named, plain, atomic, atomicTsv, residueTsv;
  FixedFieldWriter namedWriter(named), plainWriter(plain), atomicWriter(atomic);
  writeResidueAverages(table, AveragedValue::BFactor, namedWriter, 'Y');
  writeResidueAverages(table, AveragedValue::BFactor, plainWriter, 'N');
  writeAtomicRmsf(table, atomicWriter);
  writeAtomicRmsfTsv(table, atomicTsv);
  writeResidueAveragesTsv(table, AveragedValue::BFactor, residueTsv);
  const ReportCase cases[] = {
      {"b-residue --names", {CommandReport::BResidue, false, true, 1}, named},
      {"b-residue", {CommandReport::BResidue, false, false, 1}, plain},
      {"b-residue tsv", {CommandReport::BResidue, true, false, 1}, residueTsv},
      {"rmsf-atomic", {CommandReport::RmsfAtomic, false, false, 1}, atomic},
      {"rmsf-atomic tsv", {CommandReport::RmsfAtomic, true, false, 1}, atomicTsv},
      {"rmsf-residue", {CommandReport::RmsfResidue, false, false, 1}, rmsf},
  };
  for (std::size_t chunk : {std::size_t{512}, std::size_t{4096}, std::size_t{1} << 20}) {
    setChunkBytes(chunk);
    for (unsigned threads : {1u, 2u, 8u}) {
      for (const ReportCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", chunks of " << chunk << ", " << threads << " threads");
        StreamedRequest request = c.request;
        request.threads = threads;
        std::string report;
        std::string problem;
        // The line whose x does not convert leaves its B-factor NaN: no blank columns.
        ASSERT_TRUE(reportOf(request, name, (folder / "p.xvg").string(), report, problem))
            << problem;
        EXPECT_EQ(report, c.expected);
      }
    }
  }
  setChunkBytes(std::size_t{1} << 20);
}

// A Ctrl+Z line ends the data for every reader, in whichever chunk it falls.
TEST(StreamedReport, DataEndsAtACtrlZLineInAnyChunk) {
  std::string bytes = structure();
  bytes.insert(bytes.find("\nATOM   1000 ") + 1, "\x1A\r\n");
  test::TempFolder folder;
  folder.write("s.pdb", bytes);
  AtomTable table;
  FixedFieldReader reader(bytes);
  ASSERT_TRUE(loadStructure(reader, table));
  ASSERT_EQ(table.size(), 999u);
  std::string expected;
  FixedFieldWriter writer(expected);
  writeAtomicRmsf(table, writer);
  for (unsigned threads : {1u, 8u}) {
    setChunkBytes(1024);
    std::string report;
    std::string problem;
    ASSERT_TRUE(reportOf({CommandReport::RmsfAtomic, false, false, threads},
                         (folder / "s.pdb").string(), "", report, problem));
    EXPECT_EQ(report, expected) << threads;
  }
  setChunkBytes(std::size_t{1} << 20);
}

} // namespace
} // namespace kavri
