// kavri b-residue, rmsf-residue and rmsf-atomic end to end: the bytes of the dialogue's reports
// for the same files, the tab-separated form, batches in a folder, gzip and standard input, the
// refusal of a profile that does not belong, and every failure leaving no output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "inputs/AtomLines.h"
#include "support/GzipText.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace kavri::test {
namespace {

std::string atom(std::string_view serial, std::string_view residueNumber,
                 std::string_view bFactor = "20.00", std::string_view residueName = "GLY") {
  return atomLine({.serial = serial,
                   .residueName = residueName,
                   .residueNumber = residueNumber,
                   .bFactor = bFactor}) +
         "\n";
}

// A small structure of three residues, five atoms.
const std::string smallStructure = atom("1", "5", "10.00") + atom("2", "5", "20.00") +
                                   atom("3", "5", "30.00") + atom("4", "6", "1.00", "ALA") +
                                   atom("5", "7", "-4.00", "SER");

// The dialogue's report of one mode for the files in `folder`, by answers on standard input.
std::string dialogueReport(const TempFolder& folder, const std::string& answers,
                           std::string_view report) {
  return reportOfRun(folder, answers, report);
}

struct ExampleCase {
  const char* structure;
  std::vector<std::string> words; // after the command's name, the structure last
  const char* answers;            // the same report from the dialogue
  const char* report;
};

// Every example, every report: the command's bytes are the dialogue's, on standard output and
// in OUTPUT alike.
TEST(ReportCommands, WriteTheDialoguesBytesForEveryExample) {
  const ExampleCase cases[] = {
      {"1hpv.pdb", {"b-residue", "--names"}, "1\n1hpv.pdb\nY\n\n", "B-residue.txt"},
      {"1hpv.pdb", {"b-residue"}, "1\n1hpv.pdb\nN\n\n", "B-residue.txt"},
      {"1hpv.pdb", {"rmsf-atomic"}, "3\n1hpv.pdb\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb", {"b-residue", "--names"}, "1\n3al1_md_bfac.pdb\nY\n\n", "B-residue.txt"},
      {"3al1_md_bfac.pdb", {"rmsf-atomic"}, "3\n3al1_md_bfac.pdb\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb",
       {"rmsf-residue", "3al1_md_bfac.pdb"},
       "2\n3al1_md_bfac.pdb\n3al1_md_rmsf.xvg\n\n",
       "rmsf-residue.txt"},
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.structure);
    TempFolder folder;
    copyData(folder, c.structure);
    copyData(folder, "3al1_md_rmsf.xvg");
    const std::string expected = dialogueReport(folder, c.answers, c.report);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> words = c.words;
    words.push_back(words.front() == "rmsf-residue" ? "3al1_md_rmsf.xvg" : c.structure);
    RunResult toOutput = runCommand(folder, words);
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.err, "");
    EXPECT_EQ(toOutput.out, expected);
    words.insert(words.begin() + 1, {"-o", "out.txt"});
    RunResult toFile = runCommand(folder, words);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(folder.read("out.txt"), expected);
  }
}

// The per-atom report read back as a profile gives every atom its value again: the round trip
// of the dialogue, through the commands.
TEST(ReportCommands, PerAtomReportAsProfileGivesTheDialoguesRoundTrip) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  ASSERT_EQ(runCommand(folder, {"rmsf-atomic", "-o", "atomic.txt", "1hpv.pdb"}).status, 0);
  RunResult run = runCommand(folder, {"rmsf-residue", "1hpv.pdb", "atomic.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expectedReport("1hpv_round-trip_rmsf-residue.txt"));
}

std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  for (std::size_t tab; (tab = row.find('\t', at)) != std::string::npos; at = tab + 1) {
    cells.push_back(row.substr(at, tab - at));
  }
  cells.push_back(row.substr(at));
  return cells;
}

// Rows of a TSV text, read strictly: LF ends every row, no CR anywhere, the header first.
std::vector<std::vector<std::string>> rowsOf(const std::string& tsv) {
  EXPECT_EQ(tsv.find('\r'), std::string::npos);
  EXPECT_TRUE(!tsv.empty() && tsv.back() == '\n');
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  for (std::size_t end; (end = tsv.find('\n', at)) != std::string::npos; at = end + 1) {
    rows.push_back(cellsOf(tsv.substr(at, end - at)));
  }
  return rows;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return "";
  }
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The TSV holds the report's values: the same residue numbers (or serials), names, chains and
// values as the report's columns, row for line.
TEST(ReportCommands, TsvHoldsTheReportsValues) {
  struct TsvCase {
    std::string command;
    std::vector<std::string> operands;
    std::vector<std::string> header;
    std::size_t valueColumn; // 0-based, of the report line
  };
  const TsvCase cases[] = {
      {"b-residue",
       {"1hpv.pdb"},
       {"residue", "residue_name", "chain", "atoms", "mean_b_factor"},
       6},
      {"rmsf-residue",
       {"3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"},
       {"residue", "residue_name", "chain", "atoms", "mean_rmsf_nm"},
       6},
      {"rmsf-atomic", {"1hpv.pdb"}, {"serial", "residue_name", "chain", "rmsf_nm"}, 8},
  };
  for (const TsvCase& c : cases) {
    SCOPED_TRACE(c.command);
    TempFolder folder;
    copyData(folder, "1hpv.pdb");
    copyData(folder, "3al1_md_bfac.pdb");
    copyData(folder, "3al1_md_rmsf.xvg");
    std::vector<std::string> words = {c.command};
    if (c.command == "b-residue") {
      words.push_back("--names");
    }
    words.insert(words.end(), c.operands.begin(), c.operands.end());
    RunResult report = runCommand(folder, words);
    words.insert(words.begin() + 1, {"--format", "tsv"});
    RunResult tsv = runCommand(folder, words);
    ASSERT_EQ(report.status, 0) << report.err;
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    const auto rows = rowsOf(tsv.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), c.header);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = report.out.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      lines.push_back(report.out.substr(at, end - at));
    }
    ASSERT_EQ(rows.size(), lines.size() + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string>& row = rows[i + 1];
      const std::string& line = lines[i];
      ASSERT_EQ(row.size(), c.header.size()) << line;
      EXPECT_EQ(row[0], trimmed(line.substr(0, 5)));
      EXPECT_EQ(row.back(), trimmed(line.substr(c.valueColumn, 6))) << line;
      if (c.command == "b-residue") {
        EXPECT_EQ(row[1], trimmed(line.substr(13, 3)));
        EXPECT_EQ(row[2], trimmed(line.substr(18, 1)));
      }
    }
  }
}

// What the report's columns cannot hold the TSV writes in full, and NaN as such; the atom count
// is the run's.
TEST(ReportCommands, TsvHasNoColumnLimit) {
  TempFolder folder;
  // 1e6 in the B-factor columns reads as 10000.00 by the implied decimals; the report gives both
  // last residues asterisks.
  folder.write("s.pdb", smallStructure + atom("6", "8", "9999.9") + atom("7", "8", "9999.9") +
                            atom("8", "9", "1e6"));
  RunResult run = runCommand(folder, {"b-residue", "--format", "tsv", "s.pdb"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "residue\tresidue_name\tchain\tatoms\tmean_b_factor\n"
                     "5\tGLY\tA\t3\t20.00\n"
                     "6\tALA\tA\t1\t1.00\n"
                     "7\tSER\tA\t1\t-4.00\n"
                     "8\tGLY\tA\t2\t9999.90\n"
                     "9\tGLY\tA\t1\t10000.00\n");
  EXPECT_EQ(runCommand(folder, {"b-residue", "s.pdb"}).out.substr(42),
            "    8 ******\r\n    9 ******\r\n");
  RunResult atomic = runCommand(folder, {"rmsf-atomic", "--format=tsv", "s.pdb"});
  EXPECT_EQ(atomic.out.substr(0, atomic.out.find('\n')), "serial\tresidue_name\tchain\trmsf_nm");
  EXPECT_NE(atomic.out.find("\n5\tSER\tA\tNaN\n"), std::string::npos) << atomic.out;
}

// One report per structure in DIR, named after it; the same bytes whatever the number of
// threads, and those of a single run. 40 structures: more than one group of outputs put on the
// storage device together, and a last group that the end of the batch commits.
constexpr int batchSize = 40;
TEST(ReportCommands, BatchInAFolderIsTheSameWithAnyNumberOfThreads) {
  TempFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < batchSize; ++i) {
    const std::string name = "s" + std::to_string(i) + (i % 3 == 0 ? ".ent.gz" : ".pdb");
    std::string structure = smallStructure + atom("9", std::to_string(10 + i), "5.00");
    folder.write(name, i % 3 == 0 ? gzipped(structure) : structure);
    names.push_back(name);
  }
  for (const char* command : {"b-residue", "rmsf-atomic"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> one = {command, "-d", "one", "-j", "1"};
    std::vector<std::string> eight = {command, "-d", "eight/deeper", "-j", "8"};
    one.insert(one.end(), names.begin(), names.end());
    eight.insert(eight.end(), names.begin(), names.end());
    RunResult first = runCommand(folder, one);
    RunResult second = runCommand(folder, eight);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.out + first.err + second.out + second.err, "");
    const std::string suffix = std::string(".") +
                               (command == std::string("b-residue") ? "B-residue" : "rmsf-atomic") +
                               ".txt";
    for (int i = 0; i < batchSize; ++i) {
      const std::string report = "s" + std::to_string(i) + suffix;
      SCOPED_TRACE(report);
      const std::string bytes = folder.read("one/" + report);
      EXPECT_EQ(folder.read("eight/deeper/" + report), bytes);
      EXPECT_EQ(runCommand(folder, {command, names[static_cast<std::size_t>(i)]}).out, bytes);
    }
    EXPECT_EQ(namesIn(folder).size(), batchSize + 2u); // the structures, one and eight
  }
}

// Two structures that would give one report name are refused before anything is made.
TEST(ReportCommands, NameClashIsRefusedBeforeAnyWork) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "a");
  folder.write("a/1hpv.pdb", smallStructure);
  folder.write("1hpv.ent.gz", gzipped(smallStructure));
  RunResult run = runCommand(folder, {"b-residue", "-d", "out", "a/1hpv.pdb", "1hpv.ent.gz"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kavri b-residue: 'a/1hpv.pdb' and '1hpv.ent.gz' would both write "
                     "'out/1hpv.B-residue.txt'; nothing was written\n");
  EXPECT_FALSE(folder.exists("out"));
}

// Gzip data is known by its first bytes, whatever the name, in one member or several; damaged
// or cut-short data is refused by name.
TEST(ReportCommands, GzipInputIsUnpacked) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  const std::string plain = folder.read("1hpv.pdb");
  const std::string expected = runCommand(folder, {"b-residue", "1hpv.pdb"}).out;
  folder.write("packed.pdb", gzipped(plain));
  folder.write("two.pdb.gz", gzipped(plain, 2));
  for (const char* name : {"packed.pdb", "two.pdb.gz"}) {
    SCOPED_TRACE(name);
    RunResult run = runCommand(folder, {"b-residue", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
  const std::string packed = gzipped(plain);
  folder.write("cut.pdb.gz", packed.substr(0, packed.size() / 2));
  std::string damaged = packed;
  damaged[20] = static_cast<char>(damaged[20] ^ 0x55);
  damaged[21] = static_cast<char>(damaged[21] ^ 0x55);
  folder.write("damaged.pdb.gz", damaged);
  RunResult cut = runCommand(folder, {"b-residue", "-o", "out.txt", "cut.pdb.gz"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "kavri b-residue: 'cut.pdb.gz': its gzip data is cut short\n");
  RunResult bad = runCommand(folder, {"b-residue", "-o", "out.txt", "damaged.pdb.gz"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("kavri b-residue: 'damaged.pdb.gz': its gzip data is damaged", 0), 0u)
      << bad.err;
  EXPECT_FALSE(folder.exists("out.txt"));
}

// "-" is standard input for STRUCTURE or PROFILE, and standard output for OUTPUT.
TEST(ReportCommands, DashIsStandardInputAndOutput) {
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  copyData(folder, "3al1_md_rmsf.xvg");
  const std::string expected =
      runCommand(folder, {"rmsf-residue", "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"}).out;
  ASSERT_FALSE(expected.empty());
  struct DashCase {
    std::vector<std::string> words;
    std::string input;
  };
  const DashCase cases[] = {
      {{"rmsf-residue", "-o", "-", "-", "3al1_md_rmsf.xvg"}, folder.read("3al1_md_bfac.pdb")},
      {{"rmsf-residue", "3al1_md_bfac.pdb", "-"}, gzipped(folder.read("3al1_md_rmsf.xvg"))},
  };
  for (const DashCase& c : cases) {
    RunOptions options;
    options.arguments = c.words;
    options.input = c.input;
    RunResult run = runKavri(folder, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
  RunResult twice = runCommand(folder, {"rmsf-residue", "-", "-"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err.substr(0, twice.err.find('\n')),
            "kavri rmsf-residue: standard input can be read only once");
}

// A profile that does not belong to its structure is refused, naming both files and the first
// mismatch, and nothing is written; one that belongs is merged, its own atom numbers whatever
// they are.
TEST(ReportCommands, ProfileThatDoesNotBelongIsRefused) {
  auto value = [](std::string_view number, std::string_view text) {
    std::string line(8, ' ');
    line.replace(8 - number.size(), number.size(), number);
    return line + std::string(text) + "\n";
  };
  const std::string header = "# gmx rmsf\n@    title \"RMS fluctuation\"\n"
                             "@    xaxis  label \"Atom\"\n@    yaxis  label \"(nm)\"\n";
  const std::string five = value("1", "0.1000") + value("2", "0.2000") + value("3", "0.3000") +
                           value("4", "0.4000") + value("5", "0.5000");
  struct MismatchCase {
    const char* name;
    std::string profile;
    std::string reason; // empty for a profile that belongs
  };
  const MismatchCase cases[] = {
      {"an .xvg of the atoms", header + five, ""},
      {"a ligand numbered as in the system",
       value("3123", "0.1000") + value("3124", "0.2000") + value("3125", "0.3000") +
           value("3126", "0.4000") + value("3127", "0.5000"),
       ""},
      {"fewer data lines", header + five.substr(0, five.size() / 5 * 4),
       "it has 4 data lines, the structure 5 atoms"},
      {"more data lines", header + five + value("6", "0.6000"),
       "it has 6 data lines, the structure 5 atoms"},
      {"per residue",
       "@    xaxis  label \"Residue\"\n" + value("5", "0.1000") + value("6", "0.2000") +
           value("7", "0.3000"),
       "it is a per-residue profile (its x-axis is Residue, as gmx rmsf -res writes), but kavri "
       "needs one value per atom"},
      {"a value that does not read",
       header + five.substr(0, 30) + value("4", "0.4x00") + five.substr(45),
       "line 7 has no value that reads in columns 9-14"},
      {"header lines only", header, "it has 0 data lines, the structure 5 atoms"},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("s.pdb", smallStructure);
    folder.write("p.xvg", c.profile);
    RunResult run = runCommand(folder, {"rmsf-residue", "-o", "out.txt", "s.pdb", "p.xvg"});
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(folder.read("out.txt"), "    5 0.2000\r\n    6 0.4000\r\n    7 0.5000\r\n");
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kavri rmsf-residue: 'p.xvg' does not belong to 's.pdb': " + c.reason + "\n");
    EXPECT_FALSE(folder.exists("out.txt"));
  }
}

// A structure that cannot be read (gone before its turn) fails alone: the others get their
// reports, and the status tells.
TEST(ReportCommands, FailedStructureOfABatchLeavesTheOthers) {
  TempFolder folder;
  folder.write("a.pdb", smallStructure);
  folder.write("c.pdb", smallStructure);
  RunResult run =
      runCommand(folder, {"rmsf-atomic", "-d", "out", "-j", "1", "a.pdb", "gone.pdb", "c.pdb"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kavri rmsf-atomic: 'gone.pdb': " + missingFileText() + "\n");
  EXPECT_TRUE(folder.exists("out/a.rmsf-atomic.txt"));
  EXPECT_TRUE(folder.exists("out/c.rmsf-atomic.txt"));
  EXPECT_FALSE(folder.exists("out/gone.rmsf-atomic.txt"));
  EXPECT_EQ(namesIn(folder).size(), 3u);
}

// A DIR that is a file, or lies under one, is refused with nothing written; so is an OUTPUT
// in a folder that does not exist, and an existing OUTPUT stays as it was.
TEST(ReportCommands, UnwritableDestinationLeavesNothing) {
  TempFolder folder;
  folder.write("s.pdb", smallStructure);
  folder.write("file", "x");
  folder.write("old.txt", "old bytes");
  RunResult notFolder = runCommand(folder, {"b-residue", "-d", "file", "s.pdb"});
  EXPECT_EQ(notFolder.status, 1);
  EXPECT_EQ(notFolder.err, "kavri b-residue: 'file' is not a folder\n");
  RunResult under = runCommand(folder, {"b-residue", "-d", "file/sub", "s.pdb"});
  EXPECT_EQ(under.status, 1);
  EXPECT_EQ(under.err.rfind("kavri b-residue: ", 0), 0u);
  RunResult missing = runCommand(folder, {"b-residue", "-o", "none/out.txt", "s.pdb"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("kavri b-residue: ", 0), 0u);
  EXPECT_NE(missing.err.find("none/out.txt"), std::string::npos) << missing.err;
  RunResult refusedProfile = runCommand(folder, {"rmsf-residue", "-o", "old.txt", "s.pdb", "file"});
  EXPECT_EQ(refusedProfile.status, 1);
  EXPECT_EQ(folder.read("old.txt"), "old bytes");
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"file", "old.txt", "s.pdb"}));
}

#if !defined(_WIN32)
// A disk that fills while the report is written: no output, no temporary file, status 1.
TEST(ReportCommands, FullFileSystemLeavesNoOutput) {
  FullDisk disk;
  if (!disk.mounted()) {
    GTEST_SKIP() << disk.skipReason();
  }
  TempFolder inputs;
  std::string structure;
  for (int serial = 1; serial <= 3000; ++serial) {
    structure += atom(std::to_string(serial), std::to_string(serial % 9000 + 1));
  }
  inputs.write("s.pdb", structure);
  RunResult run = runCommand(inputs, {"rmsf-atomic", "-o", disk.path() + "/r.txt", "s.pdb"});
  const std::set<std::string> left = namesIn(disk.folder());
  disk.unmount();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_TRUE(left.empty()) << *left.begin();
}
#endif

#if defined(_WIN32)
// Backslashes are folder separators on Windows: in STRUCTURE, OUTPUT and DIR, and in the name a
// report in DIR takes from its structure.
TEST(ReportCommands, BackslashPathsOnWindows) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "in");
  folder.write("in/s.pdb", smallStructure);
  const std::string expected = runCommand(folder, {"rmsf-atomic", "in/s.pdb"}).out;
  RunResult batch = runCommand(folder, {"rmsf-atomic", "-d", "out\\deeper", "in\\s.pdb"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(folder.read("out/deeper/s.rmsf-atomic.txt"), expected);
  const std::string absolute = (folder / "in").string() + "\\s.pdb";
  RunResult single = runCommand(folder, {"rmsf-atomic", "-o", "in\\r.txt", absolute});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(folder.read("in/r.txt"), expected);
}
#endif

// A name beyond ASCII, and beyond any one code page, opens as given; on Windows it travels as
// UTF-16 from the command line to the wide file functions.
TEST(ReportCommands, NamesBeyondTheCodePageOpen) {
  TempFolder folder;
  const std::string name = "\xCE\xB2-lactamase \xE6\x97\xA5\xD0\x96.pdb"; // β, 日, Ж
  {
    std::FILE* file = nullptr;
#if defined(_WIN32)
    file = ::_wfopen((folder.path() / std::filesystem::u8path(name)).wstring().c_str(), L"wb");
#else
    file = std::fopen((folder / name).string().c_str(), "wb");
#endif
    ASSERT_NE(file, nullptr);
    std::fwrite(smallStructure.data(), 1, smallStructure.size(), file);
    std::fclose(file);
  }
  RunResult run = runCommand(folder, {"b-residue", "-d", "out", name});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      std::filesystem::exists(folder.path() / "out" /
                              std::filesystem::u8path("\xCE\xB2-lactamase \xE6\x97\xA5\xD0\x96"
                                                      ".B-residue.txt")));
  RunResult missing = runCommand(folder, {"b-residue", "\xE6\x97\xA5.pdb"});
  EXPECT_EQ(missing.err, "kavri b-residue: '\xE6\x97\xA5.pdb': " + missingFileText() + "\n");
}

// An OUTPUT that is an input is refused, and the input stays as it was; a reader of standard
// output that goes away ends the command quietly, and not as a success.
TEST(ReportCommands, OutputThatIsAnInputAndAReaderThatGoesAway) {
  TempFolder folder;
  folder.write("s.pdb", smallStructure);
  folder.write("p.xvg", "       1 0.1000\n");
  RunResult same = runCommand(folder, {"b-residue", "-o", "./s.pdb", "s.pdb"});
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, "kavri b-residue: the output './s.pdb' is the input 's.pdb' itself; name "
                      "another file\n");
  RunResult profile = runCommand(folder, {"rmsf-residue", "-o", "p.xvg", "s.pdb", "p.xvg"});
  EXPECT_EQ(profile.status, 1);
  EXPECT_EQ(folder.read("s.pdb"), smallStructure);
  EXPECT_EQ(folder.read("p.xvg"), "       1 0.1000\n");

  std::string structure;
  for (int serial = 1; serial <= 200000; ++serial) {
    structure += atom(std::to_string(serial % 100000), std::to_string(serial % 9000 + 1));
  }
  folder.write("big.pdb", structure);
  RunOptions options;
  options.arguments = {"rmsf-atomic", "big.pdb"};
  options.outputReaderGoesAway = true;
  RunResult gone = runKavri(folder, options);
  EXPECT_NE(gone.status, 0);
  EXPECT_EQ(gone.err, "");
}

// The null device as OUTPUT takes the report and stays the device it was; nothing is left
// beside it.
TEST(ReportCommands, NullDeviceAsOutput) {
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  TempFolder folder;
  folder.write("s.pdb", smallStructure);
  for (const char* command : {"b-residue", "rmsf-atomic"}) {
    RunResult run = runCommand(folder, {command, "-o", device, "s.pdb"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
  }
#if !defined(_WIN32)
  EXPECT_TRUE(std::filesystem::is_character_file(device));
#endif
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"s.pdb"}));
}

// Every command: --help on standard output with status 0; an unknown option or a missing
// argument on standard error with the usage and status 2.
TEST(ReportCommands, HelpAndUsageErrorsOfEveryCommand) {
  TempFolder folder;
  for (const char* command : {"b-residue", "rmsf-residue", "rmsf-atomic", "paint", "plot"}) {
    SCOPED_TRACE(command);
    RunResult help = runCommand(folder, {command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(std::string("Usage: kavri ") + command + " ", 0), 0u) << help.out;
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{command, "--frobnicate", "x"}, std::vector<std::string>{command},
          std::vector<std::string>{command, "x", "-o"}}) {
      RunResult usage = runCommand(folder, words);
      EXPECT_EQ(usage.status, 2) << words.size();
      EXPECT_EQ(usage.out, "");
      EXPECT_EQ(usage.err.rfind(std::string("kavri ") + command + ": ", 0), 0u) << usage.err;
      EXPECT_NE(usage.err.find(std::string("\nusage: kavri ") + command + " "), std::string::npos)
          << usage.err;
    }
  }
  const std::vector<std::vector<std::string>> misuses = {
      {"b-residue", "--format", "csv", "s.pdb"},
      {"b-residue", "a.pdb", "b.pdb"},
      {"b-residue", "-j", "0", "a.pdb"},
      {"rmsf-residue", "-j", "x", "s.pdb", "p.xvg"},
      {"b-residue", "-d", "out", "-j", "0", "a.pdb"},
      {"b-residue", "-d", "out", "-o", "x", "a.pdb"},
      {"b-residue", "-d", "out", "-"},
      {"rmsf-residue", "s.pdb"},
      {"rmsf-residue", "--names", "s.pdb", "p.xvg"},
      {"rmsf-atomic", "--names", "s.pdb"},
  };
  for (const auto& words : misuses) {
    SCOPED_TRACE(words.back() + " " + words[1]);
    RunResult usage = runCommand(folder, words);
    EXPECT_EQ(usage.status, 2) << usage.err;
  }
  EXPECT_TRUE(namesIn(folder).empty());
}

} // namespace
} // namespace kavri::test
