// Every input through the one door, end to end: the dialogue, paint and plot read gzip data and
// standard input as the report commands do, and paint and plot take the commands' tab-separated
// reports as well as the dialogue's.
#include <gtest/gtest.h>

#include <string>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "support/GzipText.h"

namespace kavri::test {
namespace {

// Issue 21: the dialogue given a .gz wrote an empty report and said "Finished". Now the report
// and the whole transcript are those of the plain file, in every mode.
TEST(OneDoor, DialogueReadsGzip) {
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  copyData(folder, "3al1_md_rmsf.xvg");
  folder.write("s.pdb.gz", gzipped(folder.read("3al1_md_bfac.pdb"), 2));
  folder.write("p.xvg.gz", gzipped(folder.read("3al1_md_rmsf.xvg")));
  struct ModeCase {
    const char* name;
    std::string packed;
    std::string plain;
    const char* report;
    const char* expected;
  };
  const ModeCase cases[] = {
      {"mode 1", "1\ns.pdb.gz\nY\n\n", "1\n3al1_md_bfac.pdb\nY\n\n", "B-residue.txt",
       "3al1_B-residue_names.txt"},
      {"mode 2", "2\ns.pdb.gz\np.xvg.gz\n\n", "2\n3al1_md_bfac.pdb\n3al1_md_rmsf.xvg\n\n",
       "rmsf-residue.txt", "3al1_rmsf-residue.txt"},
      {"mode 3", "3\ns.pdb.gz\n\n", "3\n3al1_md_bfac.pdb\n\n", "rmsf-atomic.txt",
       "3al1_rmsf-atomic.txt"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult plain = runKavri(folder, c.plain);
    RunResult packed = runKavri(folder, c.packed);
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(packed.out, plain.out);
    EXPECT_EQ(folder.read(c.report), expectedReport(c.expected));
  }
}

// paint of the plain file with the dialogue's report is the reference; gzip, standard input and
// the tab-separated report (whose values stand right-justified in columns 61-66, as the
// report's own columns hold them) give the same bytes.
TEST(OneDoor, PaintReadsGzipStandardInputAndTsv) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  folder.write("1hpv.pdb.gz", gzipped(folder.read("1hpv.pdb")));
  ASSERT_EQ(runCommand(folder, {"b-residue", "--names", "-o", "B.txt", "1hpv.pdb"}).status, 0);
  ASSERT_EQ(runCommand(folder, {"b-residue", "--format", "tsv", "-o", "B.tsv", "1hpv.pdb"}).status,
            0);
  ASSERT_EQ(runCommand(folder, {"rmsf-atomic", "-o", "A.txt", "1hpv.pdb"}).status, 0);
  ASSERT_EQ(
      runCommand(folder, {"rmsf-atomic", "--format", "tsv", "-o", "A.tsv", "1hpv.pdb"}).status, 0);
  folder.write("B.tsv.gz", gzipped(folder.read("B.tsv")));
  const RunResult byResidue = runCommand(folder, {"paint", "1hpv.pdb", "B.txt", "-o", "-"});
  const RunResult byAtom = runCommand(folder, {"paint", "1hpv.pdb", "A.txt", "-o", "-"});
  ASSERT_EQ(byResidue.status, 0);
  ASSERT_EQ(byAtom.status, 0);
  struct PaintCase {
    const char* name;
    std::vector<std::string> words;
    std::string input;
    const RunResult& reference;
  };
  const PaintCase cases[] = {
      {"a gzip structure", {"paint", "1hpv.pdb.gz", "B.txt", "-o", "-"}, "", byResidue},
      {"the structure on standard input",
       {"paint", "-", "B.txt", "-o", "-"},
       folder.read("1hpv.pdb"),
       byResidue},
      {"the report on standard input",
       {"paint", "1hpv.pdb", "-", "-o", "-"},
       folder.read("B.txt"),
       byResidue},
      {"a residue TSV", {"paint", "1hpv.pdb", "B.tsv", "-o", "-"}, "", byResidue},
      {"a gzip residue TSV", {"paint", "1hpv.pdb", "B.tsv.gz", "-o", "-"}, "", byResidue},
      {"an atom TSV", {"paint", "1hpv.pdb", "A.tsv", "-o", "-"}, "", byAtom},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.arguments = c.words;
    options.input = c.input;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.reference.out);
  }
}

// In mmCIF the value has no columns to fit: the TSV cell goes in as the report's value does,
// without its leading blanks.
TEST(OneDoor, PaintsMmcifFromATsvReport) {
  TempFolder folder;
  folder.write("3al1_md_bfac.cif",
               readBytes(std::filesystem::path(KAVRI_EXAMPLES) / "3al1_md_bfac.cif"));
  ASSERT_EQ(runCommand(folder, {"b-residue", "--names", "-o", "B.txt", "3al1_md_bfac.cif"}).status,
            0);
  ASSERT_EQ(runCommand(folder, {"b-residue", "--format", "tsv", "-o", "B.tsv", "3al1_md_bfac.cif"})
                .status,
            0);
  const RunResult reference = runCommand(folder, {"paint", "3al1_md_bfac.cif", "B.txt", "-o", "-"});
  ASSERT_EQ(reference.status, 0);
  const RunResult fromTsv = runCommand(folder, {"paint", "3al1_md_bfac.cif", "B.tsv", "-o", "-"});
  EXPECT_EQ(fromTsv.err, "");
  EXPECT_EQ(fromTsv.status, 0);
  EXPECT_EQ(fromTsv.out, reference.out);
}

// Issue 24, item 11: a TSV value has no width of its own; one wider than columns 61-66 is
// refused naming its line, and nothing is written.
TEST(OneDoor, PaintRefusesATsvValueWiderThanTheColumns) {
  TempFolder folder;
  folder.write("s.pdb",
               "ATOM      1  N   GLY A   5      11.104   6.134  -6.504  1.00 10.00           N\n"
               "ATOM      2  CA  GLY A   6      11.104   6.134  -6.504  1.00 10.00           C\n");
  folder.write("B.tsv", "residue\tresidue_name\tchain\tatoms\tmean_b_factor\n"
                        "5\tGLY\tA\t1\t999.99\n6\tGLY\tA\t1\t1500.00\n");
  RunResult result = runCommand(folder, {"paint", "s.pdb", "B.tsv", "-o", "out.pdb"});
  EXPECT_EQ(result.err, "kavri paint: line 3 of 'B.tsv': its value 1500.00 does not fit columns "
                        "61-66 of 's.pdb'\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(folder.exists("out.pdb"));
  EXPECT_EQ(runCommand(folder, {"paint", "-", "-", "-o", "out.pdb"}).status, 2);
}

TEST(OneDoor, PlotReadsGzipStandardInputAndTsv) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  ASSERT_EQ(runCommand(folder, {"b-residue", "--names", "-o", "B.txt", "1hpv.pdb"}).status, 0);
  ASSERT_EQ(runCommand(folder, {"b-residue", "--format", "tsv", "-o", "B.tsv", "1hpv.pdb"}).status,
            0);
  folder.write("B.txt.gz", gzipped(folder.read("B.txt")));
  const RunResult reference = runCommand(folder, {"plot", "B.txt", "--title", "t", "-o", "-"});
  ASSERT_EQ(reference.status, 0);
  struct PlotCase {
    const char* name;
    std::vector<std::string> words;
    std::string input;
  };
  const PlotCase cases[] = {
      {"gzip", {"plot", "B.txt.gz", "--title", "t", "-o", "-"}, ""},
      {"standard input", {"plot", "-", "--title", "t", "-o", "-"}, folder.read("B.txt")},
      {"the residue TSV", {"plot", "B.tsv", "--title", "t", "-o", "-"}, ""},
  };
  for (const PlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.arguments = c.words;
    options.input = c.input;
    RunResult result = runKavri(folder, options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, reference.out);
  }
}

} // namespace
} // namespace kavri::test
