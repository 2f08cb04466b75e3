// kavri paint end to end: the built kavri writes a copy of a structure with a report's values in
// columns 61-66, byte for byte, and refuses pairs of files that do not belong together.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomLines.h"
#include "reports/AtomicRmsf.h"

namespace kavri::test {
namespace {

// Runs paint on small structures and reports in temporary folders and compares the painted file,
// the exit status and the error text with exact expectations. Input lines and expected lines come
// from the same builder, the latter with columns 61-66 replaced, so a stray change in another
// column shows up. The success and refusal tables go through one helper that also counts the files
// left behind, while the tests of links, existing outputs and command words run the command
// directly. The last two tests chain the program's numbered modes with paint and check that the
// painted values come back out.
std::string atom(std::string_view serial, std::string_view residueNumber,
                 std::string_view bFactor = "10.00", std::string_view chain = "A") {
  return atomLine(
      {.serial = serial, .chain = chain, .residueNumber = residueNumber, .bFactor = bFactor});
}

// The same atom line with `value` in columns 61-66.
std::string painted(std::string_view serial, std::string_view residueNumber, std::string_view value,
                    std::string_view chain = "A") {
  // The 10.00 is overwritten by the replace, so the result does not depend on it. The value has to
  // be six characters long to keep the later columns in place.
  std::string line = atom(serial, residueNumber, "10.00", chain);
  return line.replace(60, 6, value);
}

// When written is false, output stays empty; a test that expects an empty file has to look at
// written as well.
struct PaintOutcome {
  RunResult run;
  bool written = false;
  std::string output;
};

// Each call works in a fresh folder under the fixed names s.pdb and r.txt, which the expected
// messages quote.
PaintOutcome paint(std::string_view structure, std::string_view report) {
  TempFolder folder;
  folder.write("s.pdb", structure);
  folder.write("r.txt", report);
  PaintOutcome outcome;
  outcome.run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", "out.pdb"});
  outcome.written = folder.exists("out.pdb");
  if (outcome.written) {
    outcome.output = folder.read("out.pdb");
  }
  // The two inputs plus out.pdb make three names, and a refused run leaves two. Any further name
  // is a leftover, so this check covers both the success and the refusal tables.
  EXPECT_EQ(namesIn(folder).size(), outcome.written ? 3u : 2u) << "a temporary file was left";
  return outcome;
}

struct PaintCase {
  const char* name;
  std::string structure;
  std::string report;
  std::string expected;
};

// A residue report supplies one value per run of successive atom lines with the same residue
// number. A change of number starts a new run, but a change of chain alone does not: residues 5,
// 6, 5 take three report lines, while residue 9 of chain A followed by residue 9 of chain B takes
// one. A per-atom report supplies one value per atom line, in file order.
TEST(Paint, WritesTheReportValuesIntoColumns61To66) {
  const std::string cut = atom("3", "2").substr(0, 54); // no occupancy, no B-factor
  // The value starts at column 61 in short lines too: cut has 54 characters and gains 6 blanks,
  // the bare ATOM has 4 and gains 56, and the line of 63 characters loses its last three before
  // the value goes in. A serial such as 1A makes its line count as residue 0, so it opens a new
  // run although its residue column says 4. Values keep the report's own spelling, so -.0001 stays
  // -.0001.
  const PaintCase cases[] = {
      {"residue runs, other lines kept",
       "HEADER    TEST\n" + atom("1", "5") + "\n" + atom("2", "5") + "\nTER\n" + atom("3", "6") +
           "\nEND\n",
       "    5  20.00\r\n    6   1.50\r\n",
       "HEADER    TEST\n" + painted("1", "5", " 20.00") + "\n" + painted("2", "5", " 20.00") +
           "\nTER\n" + painted("3", "6", "  1.50") + "\nEND\n"},
      {"CR LF lines and a last line without its end",
       atom("1", "5") + "\r\n" + atom("2", "6") + "\r\nEND", "    5  20.00\r\n    6   1.50\r\n",
       painted("1", "5", " 20.00") + "\r\n" + painted("2", "6", "  1.50") + "\r\nEND"},
      {"the last atom line without its end", atom("1", "5") + "\n" + atom("2", "5"),
       "    5  20.00\r\n", painted("1", "5", " 20.00") + "\n" + painted("2", "5", " 20.00")},
      {"repeated residue numbers: 5, 6, 5 are three runs",
       atom("1", "5") + "\n" + atom("2", "6") + "\n" + atom("3", "5") + "\n",
       "    5   1.00\r\n    6   2.00\r\n    5   3.00\r\n",
       painted("1", "5", "  1.00") + "\n" + painted("2", "6", "  2.00") + "\n" +
           painted("3", "5", "  3.00") + "\n"},
      {"two chains and two models, names and chains",
       "MODEL        1\n" + atom("1", "1") + "\n" + atom("2", "2") + "\n" +
           atom("3", "3", "", "B") + "\nENDMDL\nMODEL        2\n" + atom("1", "1") + "\n" +
           atom("2", "2") + "\n" + atom("3", "3", "", "B") + "\nENDMDL\n",
       "    1  11.00 GLY  A\r\n    2  12.00 GLY  A\r\n    3  13.00 GLY  B\r\n"
       "    1  21.00 GLY  A\r\n    2  22.00 GLY  A\r\n    3  23.00 GLY  B\r\n",
       "MODEL        1\n" + painted("1", "1", " 11.00") + "\n" + painted("2", "2", " 12.00") +
           "\n" + painted("3", "3", " 13.00", "B") + "\nENDMDL\nMODEL        2\n" +
           painted("1", "1", " 21.00") + "\n" + painted("2", "2", " 22.00") + "\n" +
           painted("3", "3", " 23.00", "B") + "\nENDMDL\n"},
      {"the last residue of one chain and the first of the next share a number: one run",
       atom("1", "9") + "\n" + atom("2", "9", "", "B") + "\n", "    9  30.00\r\n",
       painted("1", "9", " 30.00") + "\n" + painted("2", "9", " 30.00", "B") + "\n"},
      {"short atom lines: padded with blanks up to the value",
       cut + "\n" + atom("4", "2").substr(0, 63) + "\nATOM\n", "    2   5.00\r\n    0   6.00\r\n",
       cut + "      " + "  5.00\n" + atom("4", "2").substr(0, 60) + "  5.00\nATOM" +
           std::string(56, ' ') + "  6.00\n"},
      {"per-atom RMSF by position, HETATM lines too",
       atom("1", "1") + "\n" + "HETATM" + atom("2", "1").substr(6) + "\n",
       "    1   0.0872\r\n    2   -.0001\r\n",
       painted("1", "1", "0.0872") + "\n" + "HETATM" + painted("2", "1", "-.0001").substr(6) +
           "\n"},
      {"rmsf-residue.txt", atom("1", "7") + "\n" + atom("2", "7") + "\n", "    7 0.0871\r\n",
       painted("1", "7", "0.0871") + "\n" + painted("2", "7", "0.0871") + "\n"},
      {"a line whose serial does not convert counts with residue 0 and serial 0",
       atom("1", "4") + "\n" + atom("1A", "4") + "\n", "    4   1.00\r\n    0   2.00\r\n",
       painted("1", "4", "  1.00") + "\n" + painted("1A", "4", "  2.00") + "\n"},
      {"after a Ctrl+Z line nothing is painted",
       atom("1", "4") + "\n\x1a\n" + atom("2", "5") + "\n", "    4   1.00\r\n",
       painted("1", "4", "  1.00") + "\n\x1a\n" + atom("2", "5") + "\n"},
      {"no atom line and an empty report", "HEADER    NOTHING\r\nEND\r\n", "",
       "HEADER    NOTHING\r\nEND\r\n"},
      {"lines of the report with LF alone", atom("1", "5") + "\n", "    5  20.00\n",
       painted("1", "5", " 20.00") + "\n"},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaintOutcome outcome = paint(c.structure, c.report);
    // A successful run is silent on both streams; the painted text goes only to the file.
    EXPECT_EQ(outcome.run.status, 0);
    EXPECT_EQ(outcome.run.err, "");
    EXPECT_EQ(outcome.run.out, "");
    EXPECT_EQ(outcome.output, c.expected);
  }
}

struct RefusalCase {
  const char* name;
  std::string structure;
  std::string report;
  std::string message; // after "kavri paint: "
};

// Report lines are paired with runs or atoms by position, and the residue number or serial in each
// line then confirms the pair. A wrong count and a number that disagrees are both refused, with a
// message naming the place in each file.
TEST(Paint, RefusesAReportThatDoesNotBelongToTheStructure) {
  const std::string three = atom("1", "5") + "\n" + atom("2", "6") + "\n" + atom("3", "7") + "\n";
  const RefusalCase cases[] = {
      {"fewer report lines than residue runs", three, "    5   1.00\r\n    6   2.00\r\n",
       "'r.txt' has 2 lines, but 's.pdb' has 3 residue runs: residue run 3 (line 3, residue 7) "
       "has no line in the report"},
      {"more report lines than residue runs", three,
       "    5   1.00\r\n    6   2.00\r\n    7   3.00\r\n    8   4.00\r\n",
       "'r.txt' has 4 lines, but 's.pdb' has 3 residue runs: line 4 of 'r.txt' (residue 8) has "
       "no residue run in the structure"},
      {"a residue number that differs", three, "    5   1.00\r\n    9   2.00\r\n    7   3.00\r\n",
       "residue run 2 of 's.pdb' (line 2) is residue 6, but line 2 of 'r.txt' is residue 9"},
      {"a serial that differs", three, "    1   0.0100\r\n    3   0.0200\r\n    3   0.0300\r\n",
       "atom 2 of 's.pdb' (line 2) is serial 2, but line 2 of 'r.txt' is serial 3"},
      {"fewer per-atom lines than atoms", three, "    1   0.0100\r\n",
       "'r.txt' has 1 line, but 's.pdb' has 3 atoms: atom 2 (line 2, serial 2) has no line in "
       "the report"},
      {"a profile of another tool", three, "# gmx rmsf\n@ title\n    1    0.0100\n",
       "line 1 of 'r.txt' is in none of kavri's report layouts (B-residue.txt, rmsf-residue.txt, "
       "rmsf-atomic.txt)"},
      {"a line with a tab", three, "    5   1.00\r\n    6\t  2.00\r\n",
       "line 2 of 'r.txt' is in none of kavri's report layouts (B-residue.txt, rmsf-residue.txt, "
       "rmsf-atomic.txt)"},
      {"an empty line inside the report", three, "    5   1.00\r\n\r\n    7   3.00\r\n",
       "line 2 of 'r.txt' is in none of kavri's report layouts (B-residue.txt, rmsf-residue.txt, "
       "rmsf-atomic.txt)"},
      {"plain and named lines mixed", three, "    5   1.00\r\n    6   2.00 GLY  A\r\n",
       "line 2 of 'r.txt' is a B-residue.txt with names and chains line, but line 1 is a plain "
       "B-residue.txt line"},
      {"B-factor and RMSF lines mixed", three, "    5    NaN\r\n    6   2.00\r\n    7 0.0300\r\n",
       "line 3 of 'r.txt' is a rmsf-residue.txt line, but line 2 is a plain B-residue.txt line"},
      {"an empty report for a structure with atoms", three, "",
       "'r.txt' is empty, but 's.pdb' has atom lines, the first at line 1"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaintOutcome outcome = paint(c.structure, c.report);
    EXPECT_EQ(outcome.run.status, 1);
    EXPECT_EQ(outcome.run.err, "kavri paint: " + c.message + "\n");
    EXPECT_FALSE(outcome.written);
  }
}

// Each case names one of the inputs as the output, by its own name or by another path or link to
// it. The message has to quote the output as it was typed and the input as it was given.
TEST(Paint, NeverWritesOverItsInputs) {
  TempFolder folder;
  const std::string structure = atom("1", "5") + "\n";
  const std::string report = "    5  20.00\r\n";
  folder.write("s.pdb", structure);
  folder.write("r.txt", report);
  // A hard link is a second name for the same file, so comparing the paths as text would not
  // reveal that hard.txt is the report.
  std::filesystem::create_hard_link(folder / "r.txt", folder / "hard.txt");
  struct OutputCase {
    const char* output;
    std::string message;
  };
  std::vector<OutputCase> cases = {
      {"s.pdb", "the output 's.pdb' is the structure 's.pdb' itself; name another file"},
      {"r.txt", "the output 'r.txt' is the report 'r.txt' itself; name another file"},
      {"./s.pdb", "the output './s.pdb' is the structure 's.pdb' itself; name another file"},
      {"hard.txt", "the output 'hard.txt' is the report 'r.txt' itself; name another file"},
  };
#if defined(_WIN32)
  // Names in other letters and with the other slash lead to the same file here.
  cases.push_back(
      {"S.PDB", "the output 'S.PDB' is the structure 's.pdb' itself; name another file"});
  cases.push_back(
      {".\\r.txt", "the output '.\\r.txt' is the report 'r.txt' itself; name another file"});
#else
  // Making a symbolic link on Windows takes a privilege that a test cannot count on.
  std::filesystem::create_symlink("s.pdb", folder / "link.pdb");
  // The link's target is relative to the folder that holds the link, so it leads to the s.pdb
  // written above.
  cases.push_back(
      {"link.pdb", "the output 'link.pdb' is the structure 's.pdb' itself; name another file"});
#endif
  // Counted after the links are made, so the number holds on each platform without being spelled
  // out.
  const std::size_t entries = namesIn(folder).size();
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.output);
    RunResult run = runCommand(folder, {"paint", "s.pdb", "r.txt", "-o", c.output});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kavri paint: " + c.message + "\n");
    // The cases share one folder, so an input changed by one case would spoil the next; the
    // contents and the number of names are therefore checked after each run.
    EXPECT_EQ(folder.read("s.pdb"), structure);
    EXPECT_EQ(folder.read("r.txt"), report);
    EXPECT_EQ(namesIn(folder).size(), entries);
  }
}

// The refused run comes first, while the old output is still there to be lost. The second run then
// shows that an existing file is no obstacle in itself.
TEST(Paint, ReplacesAnExistingOutputOnlyWhenThePairIsSound) {
  TempFolder folder;
  folder.write("s.pdb", atom("1", "5") + "\n");
  folder.write("good.txt", "    5  20.00\r\n");
  // The structure has residue 5 and this report has residue 6, so the pair is refused on the
  // number although the counts agree.
  folder.write("bad.txt", "    6  20.00\r\n");
  folder.write("out.pdb", "what was there before\n");
  RunResult refused = runCommand(folder, {"paint", "s.pdb", "bad.txt", "-o", "out.pdb"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(folder.read("out.pdb"), "what was there before\n");
  // Here -o comes before the operands, which also shows that its position among the words is free.
  RunResult done = runCommand(folder, {"paint", "-o", "out.pdb", "s.pdb", "good.txt"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(folder.read("out.pdb"), painted("1", "5", " 20.00") + "\n");
  // The four names are the structure, the two reports and the output, so neither run left a
  // temporary file.
  EXPECT_EQ(namesIn(folder).size(), 4u);
}

TEST(Paint, NamesFilesItCannotReadOrWrite) {
  TempFolder folder;
  folder.write("s.pdb", atom("1", "5") + "\n");
  folder.write("r.txt", "    5  20.00\r\n");
  struct FileCase {
    std::vector<std::string> words;
    std::string message;
  };
  // The reason after the colon comes from helpers instead of being spelled out here. In the last
  // case both inputs can be read, so the failure is that of the output folder alone.
  const FileCase cases[] = {
      {{"paint", "missing.pdb", "r.txt", "-o", "out.pdb"},
       "cannot read 'missing.pdb': " + missingFileText()},
      {{"paint", "s.pdb", "missing.txt", "-o", "out.pdb"},
       "cannot read 'missing.txt': " + missingFileText()},
      {{"paint", "s.pdb", "r.txt", "-o", "no/such/folder/out.pdb"},
       "cannot write a file beside 'no/such/folder/out.pdb': " + missingFolderText()},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult run = runCommand(folder, c.words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kavri paint: " + c.message + "\n");
    // Only the two inputs remain, so a failed run creates neither an output nor the missing
    // folders of its path.
    EXPECT_EQ(namesIn(folder).size(), 2u);
  }
}

// The folder is empty, so none of the files named in the words exist. The expected messages still
// speak of the words and not of missing files, which means the words have to be checked before any
// file is read.
TEST(Paint, WordsThatMakeNoPaintCommandGetTheUsage) {
  TempFolder folder;
  const std::string usage = "usage: kavri paint [--b-factor] STRUCTURE REPORT -o OUTPUT\n";
  const std::string operands = "STRUCTURE and REPORT are needed, and nothing else";
  struct UsageCase {
    std::vector<std::string> words;
    std::string message;
  };
  // With "paint" alone both the operands and -o are missing, and the complaint about the operands
  // comes first. An -o as the last word has no value, which is told apart from having no -o at
  // all.
  const UsageCase cases[] = {
      {{"paint"}, operands},
      {{"paint", "s.pdb", "r.txt"}, "-o OUTPUT is needed"},
      {{"paint", "s.pdb", "-o", "out.pdb"}, operands},
      {{"paint", "a", "b", "c", "-o", "out.pdb"}, operands},
      {{"paint", "s.pdb", "r.txt", "-o"}, "option '-o' needs a value"},
      {{"paint", "s.pdb", "r.txt", "-o", "a", "-o", "b"}, "option '-o' is given twice"},
      {{"paint", "s.pdb", "r.txt", "--title", "x", "-o", "a"}, "unknown option '--title'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult run = runCommand(folder, c.words);
    // Wrong words give status 2 and the usage line; a well-formed command that fails on its files
    // gives status 1 without it.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kavri paint: " + c.message + "\n" + usage);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(namesIn(folder).empty());
  }
}

// Mode 1 on a painted file gives back the report it was painted with: every atom of a run
// carries the run's mean, so the mean of the run is that value again.
TEST(Paint, ModeOneOnThePaintedExamplesGivesBackTheReport) {
  for (const char* structure : {"1hpv.pdb", "3al1_md_bfac.pdb"}) {
    for (const char* letter : {"Y", "N"}) {
      SCOPED_TRACE(testing::Message() << structure << " with " << letter);
      TempFolder folder;
      copyData(folder, structure);
      // These are the answers to the program's questions, one per line: the mode, the file, the
      // letter and an empty line. The second run below repeats the same letter, so the two reports
      // differ only if painting changed something.
      const std::string answers = std::string("1\n") + structure + "\n" + letter + "\n\n";
      const std::string report = reportOfRun(folder, answers, "B-residue.txt");
      // Kept under another name, because the second mode run produces B-residue.txt again in the
      // same folder.
      folder.write("report.txt", report);
      RunResult run = runCommand(folder, {"paint", structure, "report.txt", "-o", "p.pdb"});
      // Without p.pdb the second mode run has nothing to read, so the test stops here and shows
      // paint's own error text.
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string again =
          reportOfRun(folder, std::string("1\np.pdb\n") + letter + "\n\n", "B-residue.txt");
      // The reports are compared as whole texts, so the residue numbers, the order of the runs and
      // the line ends have to survive as well as the values.
      EXPECT_EQ(again, report);
    }
  }
}

// Mode 3 on a file painted with a B report gives, for every atom, the RMSF of its run's mean.
TEST(Paint, ModeThreeOnAFilePaintedWithABReport) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  const std::string report = reportOfRun(folder, "1\n1hpv.pdb\nN\n\n", "B-residue.txt");
  folder.write("report.txt", report);
  ASSERT_EQ(runCommand(folder, {"paint", "1hpv.pdb", "report.txt", "-o", "p.pdb"}).status, 0);
  std::string expected;
  // The expected values are derived from the original structure and the report, not from p.pdb, so
  // an error in the painted file cannot hide in the expectation.
  for (const PaintedAtom& atom : paintedAtoms(folder.read("1hpv.pdb"), report, true)) {
    // Five columns of serial, three blanks and six columns of value make the 14 columns of a
    // per-atom line. The value is parsed from the painted text with its two decimals, since mode 3
    // sees no more digits than that: 20.00 becomes sqrt(20 / 2631.89) = 0.0872.
    expected += formatInteger(atom.serial, 5) + "   " +
                formatFixed(rmsfFromBFactor(std::stof(atom.value)), 6, 4) + "\r\n";
  }
  EXPECT_EQ(reportOfRun(folder, "3\np.pdb\n\n", "rmsf-atomic.txt"), expected);
}

} // namespace
} // namespace kavri::test
