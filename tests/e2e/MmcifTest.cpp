// mmCIF files end to end: the examples' mmCIF twins (written by gemmi convert) give the same
// report bytes as their PDB files in every mode of the dialogue and in every report command,
// gzip-compressed too, a malformed mmCIF file ends with the reading failure's report (or one line
// naming the file and the line) and no report, and paint changes nothing but the B values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/CommandRun.h"
#include "e2e/ModeRun.h"
#include "support/GzipText.h"

namespace kavri::test {
namespace {

struct TwinCase {
  const char* structure; // the PDB file; its twin has the extension .cif
  const char* profile;   // mode 2's profile, or nullptr
  const char* answers;   // with %s for the structure (and %p for the profile)
  const char* report;
};

std::string filled(std::string_view pattern, const std::string& structure,
                   const std::string& profile) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 's' || pattern[i + 1] == 'p')) {
      out += pattern[i + 1] == 's' ? structure : profile;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string twinOf(std::string_view pdb) {
  return std::string(pdb.substr(0, pdb.rfind('.'))) + ".cif";
}

TEST(MmcifDialogue, TwinsGiveTheSameReportsInEveryMode) {
  constexpr TwinCase cases[] = {
      {"1hpv.pdb", nullptr, "1\n%s\nY\n\n", "B-residue.txt"},
      {"1hpv.pdb", nullptr, "1\n%s\nn\n\n", "B-residue.txt"},
      {"1hpv.pdb", nullptr, "3\n%s\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb", nullptr, "1\n%s\nY\n\n", "B-residue.txt"},
      {"3al1_md_bfac.pdb", nullptr, "3\n%s\n\n", "rmsf-atomic.txt"},
      {"3al1_md_bfac.pdb", "3al1_md_rmsf.xvg", "2\n%s\n%p\n\n", "rmsf-residue.txt"},
  };
  for (const TwinCase& c : cases) {
    const std::string profile = c.profile == nullptr ? "" : c.profile;
    SCOPED_TRACE(filled(c.answers, c.structure, profile));
    std::string reports[2];
    for (int twin = 0; twin < 2; ++twin) {
      TempFolder folder;
      const std::string structure = twin == 0 ? std::string(c.structure) : twinOf(c.structure);
      copyData(folder, structure);
      if (c.profile != nullptr) {
        copyData(folder, c.profile);
      }
      reports[twin] = reportOfRun(folder, filled(c.answers, structure, profile), c.report);
    }
    EXPECT_FALSE(reports[0].empty());
    EXPECT_EQ(reports[1], reports[0]);
  }
}

// Every report command gives the same bytes for a PDB file, its mmCIF twin and the twin
// gzip-compressed.
TEST(MmcifCommands, TwinsGiveTheSameBytesInEveryCommand) {
  struct CommandCase {
    std::vector<std::string> words; // the structure goes last, then the profile if any
    const char* structure;
    const char* profile;
  };
  const CommandCase cases[] = {
      {{"b-residue"}, "1hpv.pdb", nullptr},
      {{"b-residue", "--names"}, "1hpv.pdb", nullptr},
      {{"b-residue", "--names", "--format", "tsv"}, "1hpv.pdb", nullptr},
      {{"rmsf-atomic"}, "1hpv.pdb", nullptr},
      {{"rmsf-atomic", "--format", "tsv"}, "3al1_md_bfac.pdb", nullptr},
      {{"b-residue", "--names"}, "3al1_md_bfac.pdb", nullptr},
      {{"rmsf-residue"}, "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"},
      {{"rmsf-residue", "--format", "tsv"}, "3al1_md_bfac.pdb", "3al1_md_rmsf.xvg"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.words[0] << " on " << c.structure << " and its twins");
    TempFolder folder;
    copyData(folder, c.structure);
    copyData(folder, twinOf(c.structure));
    folder.write("twin.cif.gz", gzipped(folder.read(twinOf(c.structure))));
    if (c.profile != nullptr) {
      copyData(folder, c.profile);
    }
    std::string outputs[3];
    const std::string structures[3] = {c.structure, twinOf(c.structure), "twin.cif.gz"};
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> words = c.words;
      words.push_back(structures[i]);
      if (c.profile != nullptr) {
        words.push_back(c.profile);
      }
      const RunResult run = runCommand(folder, words);
      EXPECT_EQ(run.status, 0) << run.err;
      outputs[i] = run.out;
    }
    EXPECT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
  }
}

// The same atoms as mmCIF is written by other programs and by hand (the files and how they were
// made: tests/expected/make_mmcif_variety.py): gemmi's styles, tags and reserved words in
// capitals, a one-row _atom_site as tag-value pairs, several data blocks (the first that holds
// _atom_site is read), every value quoted or in a text field, ? and . for the values a column
// lacks. Each gives its PDB twin's bytes in the commands and in the dialogue.
TEST(MmcifCommands, IssueTwentyOneVarietyGivesItsTwinsBytes) {
  struct VarietyCase {
    const char* cif;
    const char* pdb;
  };
  constexpr VarietyCase cases[] = {
      {"gemmi-simple.cif", "slice.pdb"},   {"gemmi-aligned.cif", "slice.pdb"},
      {"gemmi-pdbx.cif", "slice.pdb"},     {"upper-case.cif", "slice.pdb"},
      {"several-blocks.cif", "slice.pdb"}, {"quoted.cif", "slice.pdb"},
      {"nulls.cif", "slice.pdb"},          {"pairs-gemmi.cif", "one-atom.pdb"},
      {"pairs-upper.cif", "one-atom.pdb"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"b-residue", "--names"}, {"b-residue", "--format", "tsv"}, {"rmsf-atomic"}};
  const std::filesystem::path variety = std::filesystem::path(KAVRI_EXPECTED) / "mmcif-variety";
  for (const VarietyCase& c : cases) {
    SCOPED_TRACE(c.cif);
    TempFolder folder;
    folder.write(c.cif, readBytes(variety / c.cif));
    folder.write(c.pdb, readBytes(variety / c.pdb));
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(testing::Message() << command[0] << " " << command.back());
      std::string outputs[2];
      for (int twin = 0; twin < 2; ++twin) {
        std::vector<std::string> words = command;
        words.push_back(twin == 0 ? c.pdb : c.cif);
        const RunResult run = runCommand(folder, words);
        EXPECT_EQ(run.status, 0) << run.err;
        outputs[twin] = run.out;
      }
      EXPECT_FALSE(outputs[0].empty());
      EXPECT_EQ(outputs[1], outputs[0]);
    }
    EXPECT_EQ(reportOfRun(folder, "1\n" + std::string(c.cif) + "\nY\n\n", "B-residue.txt"),
              reportOfRun(folder, "1\n" + std::string(c.pdb) + "\nY\n\n", "B-residue.txt"));
  }
}

// Without a B_iso_or_equiv column, or with ? or . for it, the B-factor reports would hold 0.00
// for atoms whose B-factor the file does not give: b-residue and rmsf-atomic refuse the file
// with one line, as for blank B columns of a PDB file. rmsf-residue, which reports the
// profile's values, and the dialogue read it as ever.
TEST(MmcifCommands, Issue24WithoutBFactorsIsRefused) {
  const std::string noColumn = "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n"
                               "_atom_site.auth_comp_id\n1 1 GLY\n2 1 GLY\n";
  const std::string unknown = "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n"
                              "_atom_site.B_iso_or_equiv\n1 1 10.5\n2 1 ?\n3 2 .\n";
  struct RefusalCase {
    std::string structure;
    std::string reason;
  };
  const RefusalCase cases[] = {
      {noColumn, "'x.cif': line 6: no B-factor: the _atom_site category has no B_iso_or_equiv"},
      {unknown, "'x.cif': line 7: no B-factor: its _atom_site.B_iso_or_equiv is ?"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.reason);
    for (const char* command : {"b-residue", "rmsf-atomic"}) {
      TempFolder folder;
      folder.write("x.cif", c.structure);
      const RunResult run = runCommand(folder, {command, "-o", "out.txt", "x.cif"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kavri " + std::string(command) + ": " + c.reason + "\n");
      EXPECT_EQ(run.out, "");
      EXPECT_FALSE(folder.exists("out.txt"));
    }
  }
  TempFolder folder;
  folder.write("x.cif", noColumn);
  folder.write("p.xvg", "    1   0.1000\n    2   0.3000\n");
  const RunResult profile = runCommand(folder, {"rmsf-residue", "x.cif", "p.xvg"});
  EXPECT_EQ(profile.status, 0) << profile.err;
  EXPECT_EQ(profile.out, "    1 0.2000\r\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nY\n\n", "B-residue.txt"), "    1   0.00 GLY   \r\n");
}

// A line feed, carriage return or tab inside a quoted residue name or chain is a blank in every
// report, so no report line is split.
TEST(MmcifCommands, Issue24LineEndsAndTabsInNamesAreBlanks) {
  TempFolder folder;
  folder.write("x.cif", "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n"
                        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
                        "_atom_site.B_iso_or_equiv\n1 1 'G\tY' '\t' 10\n2 2 'A\rL' \"\r\" 20\n"
                        "3 3\n;S\nR\n;\n;\n\n;\n30\n");
  const std::string expected =
      "    1  10.00 G Y   \r\n    2  20.00 A L   \r\n    3  30.00 S R   \r\n";
  const RunResult run = runCommand(folder, {"b-residue", "--names", "x.cif"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nY\n\n", "B-residue.txt"), expected);
}

// A report value that is no number (the overflow mark of a value too wide for its columns,
// NaN, an infinity) is painted into neither format: paint refuses, naming the report's line.
TEST(PaintBothFormats, Issue24NoOverflowMarkIsPainted) {
  const std::string pdb = "ATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00 10.00\n"
                          "ATOM      2  CA  GLY A   2       1.000   2.000   3.000  1.00 10.00\n";
  const std::string cif = "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n"
                          "_atom_site.B_iso_or_equiv\n1 1 10\n2 2 10\n";
  for (const char* structure : {"x.pdb", "x.cif"}) {
    for (const char* value : {"******", "   NaN", "   Inf"}) {
      SCOPED_TRACE(testing::Message() << structure << " painted with " << value);
      TempFolder folder;
      folder.write(structure, std::string_view(structure) == "x.pdb" ? pdb : cif);
      folder.write("r.txt", "    1  10.00\r\n    2 " + std::string(value) + "\r\n");
      const RunResult run = runCommand(folder, {"paint", structure, "r.txt", "-o", "out"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kavri paint: line 2 of 'r.txt' holds no value to paint: '" +
                             std::string(value) + "'\n");
      EXPECT_FALSE(folder.exists("out"));
    }
  }
}

// A malformed mmCIF structure is one line naming the file and the line; in a batch the other
// structures still get their reports and the status is 1.
TEST(MmcifCommands, MalformedMmcifIsRefusedWithItsLine) {
  const std::string bad = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                          "_atom_site.auth_seq_id\n1 10 1\n2 'twenty 1\n";
  TempFolder folder;
  folder.write("bad.cif", bad);
  folder.write("bad.cif.gz", gzipped(bad));
  copyData(folder, "1hpv.cif");
  for (const char* name : {"bad.cif", "bad.cif.gz"}) {
    SCOPED_TRACE(name);
    const RunResult run = runCommand(folder, {"b-residue", "-o", "out.txt", name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "kavri b-residue: '" + std::string(name) + "': line 7: unterminated 'string'\n");
    EXPECT_FALSE(folder.exists("out.txt"));
  }
  const RunResult batch =
      runCommand(folder, {"rmsf-atomic", "-d", "out", "-j", "2", "bad.cif", "1hpv.cif"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err, "kavri rmsf-atomic: 'bad.cif': line 7: unterminated 'string'\n");
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
    written.insert(entry.path().filename().string());
  }
  EXPECT_EQ(written, std::set<std::string>{"1hpv.rmsf-atomic.txt"});
}

// Mode 3's report of the mmCIF file read back as the profile of the same file, as for the PDB.
TEST(MmcifDialogue, ModeThreesReportOfTheTwinReadBack) {
  TempFolder folder;
  copyData(folder, "1hpv.cif");
  ASSERT_EQ(runKavri(folder, "3\n1hpv.cif\n\n").status, 0);
  EXPECT_EQ(reportOfRun(folder, "2\n1hpv.cif\nrmsf-atomic.txt\n\n", "rmsf-residue.txt"),
            expectedReport("1hpv_round-trip_rmsf-residue.txt"));
}

// The rows of an mmCIF file begin with "ATOM" and blanks: read by their columns, they would
// make a report of nonsense announced as finished. Read as mmCIF they give the residues.
TEST(MmcifDialogue, RowsAreNotReadAsColumns) {
  TempFolder folder;
  folder.write("x.cif", "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n"
                        "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
                        "_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
                        "ATOM   1 10.00 1 GLY A\nATOM   2 20.00 1 GLY A\nATOM   3 5.5 2 ALA B\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nY\n\n", "B-residue.txt"),
            "    1  15.00 GLY  A\r\n    2   5.50 ALA  B\r\n");
}

// Numbers that only mmCIF can hold follow the reports' rule for values too wide: asterisks.
TEST(MmcifDialogue, NumbersBeyondTheColumnsGetAsterisks) {
  TempFolder folder;
  folder.write("x.cif", "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                        "_atom_site.auth_seq_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n"
                        "99999 10 9999 GLY A\n100000 20 10000 GLY A\n1234567 30 123456 ALA BB\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nY\n\n", "B-residue.txt"),
            " 9999  10.00 GLY  A\r\n10000  20.00 GLY  A\r\n*****  30.00 ALA  B\r\n");
  EXPECT_EQ(reportOfRun(folder, "3\nx.cif\n\n", "rmsf-atomic.txt"),
            "99999   0.0616\r\n*****   0.0872\r\n*****   0.1068\r\n");
}

// A file that is neither mmCIF nor holds any atom line: an empty report, as ever. (A lone
// `_atom_site.id 1` is a category of one row as a pair: an atom.)
TEST(MmcifDialogue, CifWithoutAtomSiteIsReadAsEver) {
  TempFolder folder;
  folder.write("x.cif", "data_x\n_cell.length_a 10\n_atom_sites.entry_id X\n");
  EXPECT_EQ(reportOfRun(folder, "1\nx.cif\nN\n\n", "B-residue.txt"), "");
}

TEST(MmcifDialogue, MalformedMmcifEndsWithReport59AndNoReport) {
  const std::string head = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                           "_atom_site.auth_seq_id\n";
  const std::string files[] = {
      head + "1 10 1\n2 'twenty 1\n",  // an unterminated quote
      head + "1 10 1\n2 20\n3 30 2\n", // a loop with a missing value
      head + "1 10 1\n2 20 1\n3 3",    // cut in the middle of a row
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const char* answers : {"1\nbad.cif\nY\n\n", "3\nbad.cif\n\n"}) {
      TempFolder folder;
      folder.write("bad.cif", file);
      const RunResult result = runKavri(folder, answers);
      EXPECT_EQ(result.status, 59);
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                "quaxel: severe (59): list-directed I/O syntax error, unit 10, file bad.cif\n");
      EXPECT_NE(result.out.find(" Loading...\r\n"), std::string::npos);
      EXPECT_EQ(result.out.find("Finished"), std::string::npos);
      EXPECT_FALSE(folder.exists("B-residue.txt"));
      EXPECT_FALSE(folder.exists("rmsf-atomic.txt"));
    }
  }
}

// The words of one row as gemmi writes them: single blanks between values, none inside one.
std::vector<std::string> wordsOf(const std::string& row) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= row.size();) {
    const std::size_t end = std::min(row.find(' ', at), row.size());
    words.push_back(row.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The painted file worked out here from the twin's lines: the input with the B_iso_or_equiv
// word of each row replaced by the trimmed value its PDB atom line gets.
std::string expectedPainting(const std::string& cif, const std::vector<PaintedAtom>& atoms) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < cif.size();) {
    const std::size_t end = std::min(cif.find('\n', at), cif.size());
    lines.push_back(cif.substr(at, end - at));
    at = end + 1;
  }
  std::size_t firstTag = 0;
  while (lines[firstTag] != "_atom_site.id") {
    ++firstTag;
  }
  std::size_t row = firstTag;
  std::size_t bColumn = 0;
  for (; lines[row].rfind("_atom_site.", 0) == 0; ++row) {
    if (lines[row] == "_atom_site.B_iso_or_equiv") {
      bColumn = row - firstTag;
    }
  }
  for (const PaintedAtom& atom : atoms) {
    std::vector<std::string> words = wordsOf(lines[row]);
    words[bColumn] = atom.value.substr(atom.value.find_first_not_of(' '));
    std::string joined;
    for (const std::string& word : words) {
      joined += (joined.empty() ? "" : " ") + word;
    }
    lines[row++] = joined;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i] + (i + 1 < lines.size() || cif.back() == '\n' ? "\n" : "");
  }
  return out;
}

struct PaintCase {
  const char* structure;
  const char* pdbTwin;
  const char* answers;
  const char* reportName;
  bool byResidue;
  int decimals;
};

constexpr PaintCase paintCases[] = {
    {"1hpv.cif", "1hpv.pdb", "1\n1hpv.cif\nY\n\n", "B-residue.txt", true, 2},
    {"1hpv.cif", "1hpv.pdb", "3\n1hpv.cif\n\n", "rmsf-atomic.txt", false, 4},
    {"3al1_md_bfac.cif", "3al1_md_bfac.pdb", "1\n3al1_md_bfac.cif\nN\n\n", "B-residue.txt", true,
     2},
};

// Paints the case's structure with its report into painted.cif and hands back what each atom
// gets, worked out from the PDB twin's columns.
std::vector<PaintedAtom> paintCase(const TempFolder& folder, const PaintCase& c) {
  copyData(folder, c.structure);
  const std::string report = reportOfRun(folder, c.answers, c.reportName);
  const RunResult paint =
      runCommand(folder, {"paint", c.structure, c.reportName, "-o", "painted.cif"});
  EXPECT_EQ(paint.status, 0) << paint.err;
  return paintedAtoms(readBytes(dataPath(c.pdbTwin)), report, c.byResidue);
}

TEST(MmcifPaint, OnlyTheBValuesChange) {
  for (const PaintCase& c : paintCases) {
    SCOPED_TRACE(testing::Message() << c.structure << " painted with " << c.reportName);
    TempFolder folder;
    const std::vector<PaintedAtom> atoms = paintCase(folder, c);
    EXPECT_EQ(folder.read("painted.cif"), expectedPainting(folder.read(c.structure), atoms));
  }
}

// gemmi's own reader (its Python module, Debian's python3-gemmi) sees the report's values.
TEST(MmcifPaint, GemmiReadsThePaintedValues) {
#if defined(_WIN32)
  GTEST_SKIP() << "python3-gemmi is a Linux program of the test machine";
#endif
  if (std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-gemmi is not installed: the painted files are not read back";
  }
  for (const PaintCase& c : paintCases) {
    SCOPED_TRACE(testing::Message() << c.structure << " painted with " << c.reportName);
    TempFolder folder;
    const std::vector<PaintedAtom> atoms = paintCase(folder, c);
    folder.write("listing.py",
                 "import sys, gemmi\n"
                 "doc = gemmi.cif.read(sys.argv[1])\n"
                 "st = gemmi.make_structure_from_block(doc.sole_block())\n"
                 "ids = doc.sole_block().find_values('_atom_site.id')\n"
                 "atoms = [a for m in st for ch in m for r in ch for a in r]\n"
                 "with open(sys.argv[2], 'w') as out:\n"
                 "    for i, a in zip(ids, atoms):\n"
                 "        out.write('%s %.*f\\n' % (i, int(sys.argv[3]), a.b_iso))\n");
    const std::string command = "cd '" + folder.path().string() +
                                "' && /usr/bin/python3 listing.py painted.cif b-values.txt " +
                                std::to_string(c.decimals) + " >gemmi.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << folder.read("gemmi.log");
    std::string expected;
    for (const PaintedAtom& atom : atoms) {
      expected += std::to_string(atom.serial) + " " +
                  atom.value.substr(atom.value.find_first_not_of(' ')) + "\n";
    }
    EXPECT_EQ(folder.read("b-values.txt"), expected);
  }
}

TEST(MmcifPaint, RefusesWhatItCannotPaint) {
  const std::string head = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                           "_atom_site.auth_seq_id\n";
  struct RefusalCase {
    const char* name;
    std::string structure;
    std::string report;
    std::string message;
  };
  const RefusalCase cases[] = {
      {"an unterminated quote", head + "1 10 1\n2 'twenty 1\n", "    1  10.00\r\n",
       "kavri paint: 'x.cif': line 7: unterminated 'string'\n"},
      {"a file cut in the middle of a row", head + "1 10 1\n2 20\n", "    1  15.00\r\n",
       "kavri paint: 'x.cif': line 7: the last row of the loop of line 2 has 2 of its 3 values\n"},
      {"no B_iso_or_equiv column", "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n1 1\n",
       "    1  10.00\r\n",
       "kavri paint: 'x.cif' has no _atom_site.B_iso_or_equiv column to paint\n"},
      {"a report of other residues", head + "1 10 1\n2 20 2\n", "    1  10.00\r\n    3  20.00\r\n",
       "kavri paint: residue run 2 of 'x.cif' (line 7) is residue 2, but line 2 of 'r.txt' is "
       "residue 3\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("x.cif", c.structure);
    folder.write("r.txt", c.report);
    const RunResult result = runCommand(folder, {"paint", "x.cif", "r.txt", "-o", "out.cif"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message);
    EXPECT_FALSE(folder.exists("out.cif"));
  }
}

} // namespace
} // namespace kavri::test
