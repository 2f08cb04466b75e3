// The streamed reading of the report commands against the dialogue's table: for every chunk
// size and number of threads, the same bytes as loading the whole table and writing its report,
// on a structure whose runs, long lines, line ends and failing numbers fall across chunks.
#include "commands/StreamedReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"
#include "inputs/LineChunks.h"
#include "inputs/ProfileReader.h"
#include "inputs/Selection.h"
#include "inputs/StructureReader.h"
#include "reports/AtomicRmsf.h"
#include "reports/ResidueAverages.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

// The request of a report in the dialogue's residue runs, of every atom.
StreamedRequest requestOf(CommandReport report, bool tsv, bool names, unsigned threads) {
  StreamedRequest request;
  request.report = report;
  request.tsv = tsv;
  request.names = names;
  request.threads = threads;
  return request;
}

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
      {"b-residue --names", requestOf(CommandReport::BResidue, false, true, 1), named},
      {"b-residue", requestOf(CommandReport::BResidue, false, false, 1), plain},
      {"b-residue tsv", requestOf(CommandReport::BResidue, true, false, 1), residueTsv},
      {"rmsf-atomic", requestOf(CommandReport::RmsfAtomic, false, false, 1), atomic},
      {"rmsf-atomic tsv", requestOf(CommandReport::RmsfAtomic, true, false, 1), atomicTsv},
      {"rmsf-residue", requestOf(CommandReport::RmsfResidue, false, false, 1), rmsf},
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
    ASSERT_TRUE(reportOf(requestOf(CommandReport::RmsfAtomic, false, false, threads),
                         (folder / "s.pdb").string(), "", report, problem));
    EXPECT_EQ(report, expected) << threads;
  }
  setChunkBytes(std::size_t{1} << 20);
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// Models of two chains whose residues have insertion codes, whose last residue has the number
// of the next model's first, and MODEL records with numbers out of order: the rows of models,
// residues and chains that chunks cut anywhere give the same bytes as one chunk does.
std::string modelStructure() {
  std::string text;
  char line[128];
  int serial = 0;
  for (int model = 0; model < 40; ++model) {
    std::snprintf(line, sizeof line, "MODEL     %4d\n", model % 7 == 3 ? 0 : 100 - model);
    text += line;
    for (int residue = 0; residue < 9; ++residue) {
      const int number = residue == 8 ? 1 : 1 + residue / 3;
      const char code =
          residue % 3 == 0 || residue == 8 ? ' ' : static_cast<char>('A' + residue % 3);
      for (int a = 0; a < 1 + (model + residue) % 4; ++a) {
        ++serial;
        std::snprintf(
            line, sizeof line,
            "ATOM  %5d  %-3s %3s %c%4d%c   11.104   6.134  -6.504  1.00%6.2f           %c\n",
            serial % 100000,
            a == 0   ? "CA"
            : a == 1 ? "N"
                     : "HB",
            "GLY", residue < 6 || residue == 8 ? 'A' : 'B', number, code,
            (serial * 7919 % 9999) / 100.0, a == 2 ? 'H' : 'C');
        text += line;
      }
    }
    text += "ENDMDL\n";
  }
  return text;
}

TEST(StreamedReport, ModelsAndResiduesAreTheSameInEveryChunking) {
  test::TempFolder folder;
  folder.write("m.pdb", modelStructure());
  const std::string name = (folder / "m.pdb").string();
  Selection heavy;
  std::string problem;
  ASSERT_TRUE(heavy.parse("heavy and not resid 3", problem)) << problem;
  std::size_t atoms = 0;
  for (std::size_t at = modelStructure().find("ATOM"); at != std::string::npos;
       at = modelStructure().find("\nATOM", at + 1)) {
    ++atoms;
  }
  std::string profile;
  for (std::size_t i = 1; i <= atoms; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%5zu   %6.4f\n", i % 100000,
                  static_cast<double>(i * 37 % 900 + 10) / 10000.0);
    profile += line;
  }
  folder.write("p.xvg", profile);
  struct ChunkCase {
    const char* name;
    StreamedRequest request;
  };
  auto with = [](CommandReport report, bool tsv, ResidueGrouping residues, bool perChain,
                 const Selection* selection) {
    StreamedRequest request = requestOf(report, tsv, true, 1);
    request.residues = residues;
    request.perChain = perChain;
    request.selection = selection;
    return request;
  };
  const ChunkCase cases[] = {
      {"b-residue tsv", with(CommandReport::BResidue, true, ResidueGrouping::Full, false, nullptr)},
      {"b-residue tsv runs",
       with(CommandReport::BResidue, true, ResidueGrouping::Runs, false, nullptr)},
      {"b-residue full",
       with(CommandReport::BResidue, false, ResidueGrouping::Full, false, nullptr)},
      {"b-residue per chain",
       with(CommandReport::BResidue, true, ResidueGrouping::Runs, true, nullptr)},
      {"b-residue selected",
       with(CommandReport::BResidue, true, ResidueGrouping::Full, false, &heavy)},
      {"rmsf-atomic tsv",
       with(CommandReport::RmsfAtomic, true, ResidueGrouping::Runs, false, nullptr)},
      {"rmsf-atomic per chain",
       with(CommandReport::RmsfAtomic, false, ResidueGrouping::Runs, true, &heavy)},
      {"rmsf-residue selected",
       with(CommandReport::RmsfResidue, true, ResidueGrouping::Full, false, &heavy)},
  };
  for (const ChunkCase& c : cases) {
    setChunkBytes(std::size_t{1} << 20);
    std::string whole;
    ASSERT_TRUE(reportOf(c.request, name, (folder / "p.xvg").string(), whole, problem)) << problem;
    if (c.request.tsv && !c.request.perChain) {
      EXPECT_NE(whole.find("\t100\t"), std::string::npos) << c.name; // the first model's number
    }
    if (std::string_view(c.name) == "b-residue tsv") {
      // A row for every residue of every model: the last residue of a model has the key of the
      // next model's first, and only the MODEL record between them tells them apart.
      EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1 + 40 * 9);
    }
    for (std::size_t chunk : {std::size_t{512}, std::size_t{700}, std::size_t{4096}}) {
      setChunkBytes(chunk);
      for (unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", chunks of " << chunk << ", " << threads << " threads");
        StreamedRequest request = c.request;
        request.threads = threads;
        std::string report;
        ASSERT_TRUE(reportOf(request, name, (folder / "p.xvg").string(), report, problem))
            << problem;
        EXPECT_EQ(report, whole);
      }
    }
  }
  setChunkBytes(std::size_t{1} << 20);
}

} // namespace
} // namespace kavri
