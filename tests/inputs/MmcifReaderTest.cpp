// The mmCIF reader on small fixtures written the way the archives and gemmi write them: which
// files are mmCIF, what each field of a row becomes, and where malformed files fail. The same
// rows also go through the dialogue's loading of stream 10.
#include "inputs/MmcifReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fixedcol/FieldConversion.h"
#include "inputs/StructureReader.h"
#include "run/FileStreams.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

std::string_view textOf(const char* field, std::size_t width) { return {field, width}; }

// A data block with an `_atom_site` loop of these items, one tag a line.
std::string loopHeader(std::string_view block, std::initializer_list<std::string_view> items) {
  std::string header = "data_" + std::string(block) + "\n#\nloop_\n";
  for (std::string_view item : items) {
    header += "_atom_site." + std::string(item) + "\n";
  }
  return header;
}

// The items of the archive's files.
const std::string fullHeader = loopHeader("TEST", {"group_PDB",         "id",
                                                   "type_symbol",       "label_atom_id",
                                                   "label_alt_id",      "label_comp_id",
                                                   "label_asym_id",     "label_entity_id",
                                                   "label_seq_id",      "pdbx_PDB_ins_code",
                                                   "Cartn_x",           "Cartn_y",
                                                   "Cartn_z",           "occupancy",
                                                   "B_iso_or_equiv",    "pdbx_formal_charge",
                                                   "auth_seq_id",       "auth_comp_id",
                                                   "auth_asym_id",      "auth_atom_id",
                                                   "pdbx_PDB_model_num"});

// gemmi 0.5.7's own items (`gemmi convert` of a PDB file): no group_PDB and no auth_comp_id,
// auth_atom_id.
const std::string gemmiHeader =
    loopHeader("1HPV", {"id", "type_symbol", "label_atom_id", "label_alt_id", "label_comp_id",
                        "label_asym_id", "label_entity_id", "label_seq_id", "pdbx_PDB_ins_code",
                        "Cartn_x", "Cartn_y", "Cartn_z", "occupancy", "B_iso_or_equiv",
                        "pdbx_formal_charge", "auth_seq_id", "auth_asym_id", "pdbx_PDB_model_num"});

// What the reports and the other readers see of one record.
struct Expected {
  std::int32_t serial;
  std::int32_t residueNumber;
  std::string_view residueName; // 3
  char chain;
  char insertionCode;
  float bFactor;
};

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<Expected> records;
};

std::vector<ReadCase> readCases() {
  const std::string full(fullHeader);
  const std::string gemmi(gemmiHeader);
  std::string crlf;
  for (char c : full + "ATOM 1 N N . GLY A 1 5 ? 11.104 6.134 -6.504 1.00 23.46 ? 5 GLY A N 1\n") {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return {
      {"the author's numbering, names and chain win over the labels",
       full + "ATOM 12 C CA . GLY C 1 7 ? 11.104 6.134 -6.504 1.00 23.46 ? 5 GLY A CA 1\n"
              "HETATM 13 O O . HOH D 2 . ? 1 2 3 1 30 ? 201 HOH A O 1\n",
       {{12, 5, "GLY", 'A', ' ', 23.46f}, {13, 201, "HOH", 'A', ' ', 30.0f}}},
      {"missing auth_* columns fall back to the labels (gemmi's own output)",
       gemmi + "1 N N . PRO Apoly A 1 ? 13.12 39.003 5.159 1 55.41 ? 1 A 1\n"
               "1552 O O . HOH wat water . ? 8.009 13.804 8.675 1 25.63 ? 201 '' 1\n",
       {{1, 1, "PRO", 'A', ' ', 55.41f}, {1552, 201, "HOH", ' ', ' ', 25.63f}}},
      {"quoted values, a text field, and ? and . as blanks",
       full + "ATOM '7' C \"C1'\" . ' U' B 1 3 ? 1 2 3 1 '12.50' ? 3 \"  U\" 'B' C1' 1\n"
              "ATOM 8 C C2 . ALA B 1 . . 1 2 3 1 ? ? ? ? ? ? 1\n"
              "ATOM 9 C C3 . ALA B 1 4 ? 1 2 3 1 1.5\n;\nALA\n;\n4 ALA B C3 1\n",
       {{7, 3, "  U", 'B', ' ', 12.5f},
        {8, 0, "ALA", 'B', ' ', 0.0f},
        {9, 4, "ALA", 'B', ' ', 1.5f}}},
      {"several models, one after the other",
       full + "ATOM 1 C CA . GLY A 1 1 ? 1 2 3 1 10.00 ? 1 GLY A CA 1\n"
              "ATOM 2 C CA . GLY A 1 2 ? 1 2 3 1 20.00 ? 2 GLY A CA 1\n"
              "ATOM 1 C CA . GLY A 1 1 ? 1 2 3 1 30.00 ? 1 GLY A CA 2\n"
              "ATOM 2 C CA . GLY A 1 2 ? 1 2 3 1 40.00 ? 2 GLY A CA 2\n",
       {{1, 1, "GLY", 'A', ' ', 10.0f},
        {2, 2, "GLY", 'A', ' ', 20.0f},
        {1, 1, "GLY", 'A', ' ', 30.0f},
        {2, 2, "GLY", 'A', ' ', 40.0f}}},
      {"insertion codes",
       full + "ATOM 1 C CA . SER E 1 60 ? 1 2 3 1 10 ? 60 SER E CA 1\n"
              "ATOM 2 C CA . TYR E 1 61 A 1 2 3 1 20 ? 60 TYR E CA 1\n",
       {{1, 60, "SER", 'E', ' ', 10.0f}, {2, 60, "TYR", 'E', 'A', 20.0f}}},
      {"CR LF line ends", crlf, {{1, 5, "GLY", 'A', ' ', 23.46f}}},
      {"values beyond the PDB columns are kept whole; long names keep their first characters",
       full + "ATOM 123456 C CA . A1LXY AA 1 12345 ? 1 2 3 1 9999.5 ? 12345 A1LXY AA CA 1\n",
       {{123456, 12345, "A1L", 'A', ' ', 9999.5f}}},
      {"a standard uncertainty is not part of the value, and no implied decimals",
       full + "ATOM 1 C CA . GLY A 1 1 ? 1 2 3 1 23.46(12) ? 1 GLY A CA 1\n"
              "ATOM 2 C CA . GLY A 1 1 ? 1 2 3 1 150 ? 1 GLY A CA 1\n",
       {{1, 1, "GLY", 'A', ' ', 23.46f}, {2, 1, "GLY", 'A', ' ', 150.0f}}},
      {"a value that does not convert holds its failure value, the others are read",
       full + "ATOM x1 C CA . GLY A 1 1 ? 1 2 3 1 12.x ? 4 GLY A CA 1\n",
       {{0, 4, "GLY", 'A', ' ', 0.0f}}},
      {"other loops and items around the atoms, comments and blank lines",
       "# a comment before the block\n\ndata_X\n_entry.id X\nloop_\n_atom_sites.x\n_atom_sites.y\n"
       "1 2\n3 4\n" +
           full.substr(full.find("loop_")) +
           "ATOM 1 C CA . GLY A 1 1 ? 1 2 3 1 10 ? 1 GLY A CA 1 # a comment\n"
           "#\nloop_\n_atom_type.symbol\nC\n",
       {{1, 1, "GLY", 'A', ' ', 10.0f}}},
      {"no row at all", full, {}},
      {"tags, categories and reserved words in capitals, as CIF allows",
       "DATA_X\nLOOP_\n_ATOM_SITE.ID\n_Atom_Site.Auth_Seq_Id\n_ATOM_SITE.AUTH_COMP_ID\n"
       "_ATOM_SITE.B_ISO_OR_EQUIV\n1 5 GLY 23.46\n2 5 GLY 10\nSTOP_\n",
       {{1, 5, "GLY", ' ', ' ', 23.46f}, {2, 5, "GLY", ' ', ' ', 10.0f}}},
      {"a category of one row as tag-value pairs, between other items",
       "data_x\n_entry.id X\n_atom_site.id 7\n_atom_site.auth_seq_id 12\n"
       "_atom_site.auth_comp_id 'HEM'\n_ATOM_SITE.B_iso_or_equiv\n;\n31.5\n;\n"
       "_atom_site.auth_asym_id C\n_cell.length_a 10\n",
       {{7, 12, "HEM", 'C', ' ', 31.5f}}},
      {"several data blocks: the first that holds _atom_site is read, the others are not",
       "data_ligand\n_chem_comp.id HEM\nloop_\n_chem_comp_atom.atom_id\nFE\nC1\n"
       "data_first\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n_atom_site.B_iso_or_equiv\n"
       "1 1 10\n2 2 20\n"
       "data_second\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n_atom_site.B_iso_or_equiv\n"
       "3 3 30\n"
       "data_third\n_atom_site.id 4\n_atom_site.auth_seq_id 4\n_atom_site.B_iso_or_equiv 40\n",
       {{1, 1, "   ", ' ', ' ', 10.0f}, {2, 2, "   ", ' ', ' ', 20.0f}}},
      {"the atoms of a save frame belong to no data block's category",
       "data_x\nsave_frame\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n9 9\nsave_\n"
       "loop_\n_atom_site.id\n_atom_site.auth_seq_id\n1 1\n",
       {{1, 1, "   ", ' ', ' ', 0.0f}}},
  };
}

void expectRecords(const AtomTable& table, const std::vector<Expected>& expected) {
  ASSERT_EQ(table.size(), expected.size());
  EXPECT_EQ(table.filled(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i + 1);
    const AtomRecord& record = table.at(i + 1);
    const Expected& e = expected[i];
    EXPECT_EQ(record.serial, e.serial);
    EXPECT_EQ(record.residueNumber, e.residueNumber);
    EXPECT_EQ(textOf(record.residueName, 3), e.residueName);
    EXPECT_EQ(record.chain, e.chain);
    EXPECT_EQ(record.insertionCode, e.insertionCode);
    EXPECT_EQ(record.bFactor, e.bFactor);
  }
}

TEST(MmcifReader, RowsIntoRecords) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(isMmcif(c.bytes));
    AtomTable table;
    MmcifProblem problem;
    ASSERT_EQ(readMmcif(c.bytes, table, problem), MmcifOutcome::Read) << problem.reason;
    expectRecords(table, c.records);
  }
}

// The same text as a Windows editor may save it: with the UTF-8 byte order mark, or as UTF-16
// of either byte order with its mark.
std::string savedAs(std::string_view encoding, std::string_view text) {
  if (encoding == "UTF-8 with its mark") {
    return "\xEF\xBB\xBF" + std::string(text);
  }
  const bool little = encoding == "UTF-16 LE";
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : text) {
    out += little ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

// The dialogue reads the same rows from stream 10, whatever the file's name and however an
// editor saved it.
TEST(MmcifReader, DialoguesStreamReadsTheSameRows) {
  test::TempFolder folder;
  for (const std::string_view encoding :
       {"bytes", "UTF-8 with its mark", "UTF-16 LE", "UTF-16 BE"}) {
    for (const ReadCase& c : readCases()) {
      SCOPED_TRACE(testing::Message() << c.name << ", saved as " << encoding);
      folder.write("structure.pdb", encoding == "bytes" ? c.bytes : savedAs(encoding, c.bytes));
      AtomTable table;
      openExisting(streams::structure, (folder / "structure.pdb").string());
      loadStructure(streams::structure, table);
      closeStream(streams::structure);
      expectRecords(table, c.records);
    }
  }
}

// Every field of the record, for the worked example of the atom line written as mmCIF: the
// same bytes and the same 32-bit values as the fixed columns give.
TEST(MmcifReader, EveryFieldAsTheFixedColumnsHoldIt) {
  const std::string bytes =
      std::string(fullHeader) +
      "ATOM 12 C CA A GLY A 1 5 ? 11.104 6.134 -6.504 1.00 23.46 ? 5 GLY A CA 1\n"
      "HETATM 13 FE FE . HEM A 2 . ? 1 2 3 0.5 9 2 301 HEM A FE 1\n"
      "ATOM 14 N N . LYS A 1 6 ? 1 2 3 1 9 -1 6 LYS A NZ 1\n";
  AtomTable table;
  MmcifProblem problem;
  ASSERT_EQ(readMmcif(bytes, table, problem), MmcifOutcome::Read);
  ASSERT_EQ(table.size(), 3u);
  const AtomRecord& ca = table.at(1);
  EXPECT_EQ(textOf(ca.recordName, 6), "ATOM  ");
  EXPECT_EQ(textOf(ca.atomName, 4), " CA ");
  EXPECT_EQ(ca.alternateLocation, 'A');
  EXPECT_EQ(textOf(ca.segment, 4), "    ");
  EXPECT_EQ(textOf(ca.element, 2), " C");
  EXPECT_EQ(textOf(ca.charge, 2), "  ");
  float x = 0, y = 0, z = 0, occupancy = 0, b = 0;
  ASSERT_TRUE(convertFixed("  11.104", 3, x) && convertFixed("   6.134", 3, y) &&
              convertFixed("  -6.504", 3, z) && convertFixed("  1.00", 2, occupancy) &&
              convertFixed(" 23.46", 2, b));
  EXPECT_EQ(ca.x, x);
  EXPECT_EQ(ca.y, y);
  EXPECT_EQ(ca.z, z);
  EXPECT_EQ(ca.occupancy, occupancy);
  EXPECT_EQ(ca.bFactor, b);
  EXPECT_TRUE(std::isnan(ca.rmsf)); // set only from a profile

  const AtomRecord& iron = table.at(2);
  EXPECT_EQ(textOf(iron.recordName, 6), "HETATM");
  EXPECT_EQ(textOf(iron.atomName, 4), "FE  ");
  EXPECT_EQ(textOf(iron.element, 2), "FE");
  EXPECT_EQ(textOf(iron.charge, 2), "2+");
  EXPECT_EQ(iron.occupancy, 0.5f);
  const AtomRecord& nitrogen = table.at(3);
  EXPECT_EQ(textOf(nitrogen.atomName, 4), " NZ "); // the author's name
  EXPECT_EQ(textOf(nitrogen.charge, 2), "1-");
}

struct DetectionCase {
  const char* name;
  std::string_view bytes;
  bool mmcif;
};

TEST(MmcifReader, ToldByContent) {
  constexpr DetectionCase cases[] = {
      {"a data block with an _atom_site loop", "data_x\nloop_\n_atom_site.id\n1\n", true},
      {"after comment lines and blanks, the heading in capitals",
       "#\\#CIF_2.0\n# made by hand\n\n  DATA_x\nloop_\n_atom_site.id\n1\n", true},
      {"a PDB file", "HEADER    X\nATOM      1  N   GLY A   1\n", false},
      {"mmCIF rows alone, without a data block", "ATOM 1 N N . GLY A 1 1\n", false},
      {"a data block of another kind", "data_x\n_cell.length_a 10\n", false},
      {"only _atom_sites, another category", "data_x\n_atom_sites.entry_id X\n", false},
      {"an _atom_site text that begins no word", "data_x\n_cell.note x_atom_site.id\n", false},
      {"the tags in capitals", "data_x\nloop_\n_ATOM_SITE.ID\n1\n", true},
      {"a category of pairs", "data_x\n_Atom_Site.id 1\n", true},
      {"empty", "", false},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isMmcif(c.bytes), c.mmcif);
  }
}

struct MalformedCase {
  const char* name;
  std::string bytes;
  std::size_t line;
};

TEST(MmcifReader, MalformedFilesFailAtTheirLine) {
  const std::string head = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n";
  const std::string whole = std::string(fullHeader) +
                            "ATOM 1 C CA . GLY A 1 1 ? 1 2 3 1 10 ? 1 GLY A CA 1\n"
                            "ATOM 2 C CA . GLY A 1 2 ? 1 2 3 1 20 ? 2 GLY A CA 1\n";
  const MalformedCase cases[] = {
      {"an unterminated quote", head + "1 10\n2 'twenty\n3 30\n", 6},
      {"a loop with a missing value", head + "1 10\n2\n3 30\n", 7},
      {"a file cut in the middle of a row", whole.substr(0, whole.size() - 20), 26},
      {"an unterminated text field", head + "1\n;\nnever closed\n", 6},
      {"a tag without a value", "data_x\n_entry.id\n" + head.substr(7) + "1 10\n", 2},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtomTable table;
    MmcifProblem problem;
    EXPECT_EQ(readMmcif(c.bytes, table, problem), MmcifOutcome::Malformed);
    EXPECT_EQ(problem.line, c.line) << problem.reason;
    EXPECT_FALSE(problem.reason.empty());
    EXPECT_EQ(table.size(), 0u);
  }
}

TEST(MmcifReader, WellFormedCifWithoutAtomSiteCategory) {
  AtomTable table;
  MmcifProblem problem;
  // Only _atom_sites, another category, as a loop and as pairs.
  EXPECT_EQ(readMmcif("data_x\n_atom_sites.id 1\nloop_\n_atom_sites.x\n1\n", table, problem),
            MmcifOutcome::NoAtomSiteLoop);
}

// One row's values, read alone: the header of a loop of these items, then the row.
std::vector<AtomRecord> recordsOfRow(std::initializer_list<std::string_view> items,
                                     std::string_view row) {
  const std::string bytes = loopHeader("x", items) + std::string(row) + "\n";
  AtomTable table;
  MmcifProblem problem;
  EXPECT_EQ(readMmcif(bytes, table, problem), MmcifOutcome::Read) << problem.reason;
  const std::span<const AtomRecord> records = table.records();
  return {records.begin(), records.end()};
}

// A semicolon opens a text field only at the start of a line: inside a line it is a character
// of an unquoted value, which keeps all its characters (";25.0" is no number, as in the PDB
// columns, and was read as 25.0 with its first and last characters cut).
TEST(MmcifReader, Issue24SemicolonInsideALineBeginsNoTextField) {
  const std::vector<AtomRecord> records =
      recordsOfRow({"id", "auth_comp_id", "auth_asym_id", "B_iso_or_equiv", "auth_seq_id"},
                   "1 ;GL ;A ;25.0 ;3\n2 G;L A; 25.0; 3;");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(textOf(records[0].residueName, 3), ";GL");
  EXPECT_EQ(records[0].chain, ';');
  EXPECT_EQ(records[0].bFactor, 0.0f); // the failure value of a text that is no number
  EXPECT_EQ(records[0].residueNumber, 0);
  EXPECT_EQ(textOf(records[1].residueName, 3), "G;L");
  EXPECT_EQ(records[1].chain, 'A');
  EXPECT_EQ(records[1].bFactor, 0.0f);
}

// Line feeds, carriage returns and tabs of a quoted value or a text field become blanks in the
// names, so that no report line is split, as in the tab-separated tables.
TEST(MmcifReader, Issue24LineEndsAndTabsInNamesBecomeBlanks) {
  const std::vector<AtomRecord> records = recordsOfRow(
      {"id", "auth_comp_id", "auth_asym_id", "pdbx_PDB_ins_code", "auth_atom_id", "type_symbol"},
      "1 'G\tL' '\t' \"\r\" 'C\tA' C\n2\n;A\nL\n;\n;\n\n;\n;\t\n;\n;N\r\n;\nN");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(textOf(records[0].residueName, 3), "G L");
  EXPECT_EQ(records[0].chain, ' ');
  EXPECT_EQ(records[0].insertionCode, ' ');
  EXPECT_EQ(textOf(records[0].atomName, 4), " C A");
  EXPECT_EQ(textOf(records[1].residueName, 3), "A L");
  EXPECT_EQ(records[1].chain, ' ');
  EXPECT_EQ(records[1].insertionCode, ' ');
  EXPECT_EQ(textOf(records[1].atomName, 4), " N  ");
}

// A loop of very many tags (a generated file, or a hostile one) is read in time linear in its
// tags; of a repeated tag the first counts.
TEST(MmcifReader, Issue24LoopOfManyTags) {
  constexpr std::size_t others = 200000;
  std::string bytes = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n";
  std::string row = "1 12.5";
  for (std::size_t i = 0; i < others; ++i) {
    bytes += i % 2 == 0 ? "_atom_site.extra_" + std::to_string(i) + "\n"
                        : std::string("_atom_site.B_iso_or_equiv\n");
    row += " 9";
  }
  bytes += "_atom_site.auth_seq_id\n" + row + " 42\n";
  AtomTable table;
  MmcifProblem problem;
  ASSERT_EQ(readMmcif(bytes, table, problem), MmcifOutcome::Read) << problem.reason;
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at(1).bFactor, 12.5f);
  EXPECT_EQ(table.at(1).residueNumber, 42);
}

// The rows as they are handed on: each value's bytes (or "<none>") and where the row begins.
struct RowsSeen final : AtomSiteRows {
  std::vector<std::string> rows;
  void takeRow(const AtomSiteValues& row, std::size_t rowStart) override {
    std::string seen = std::to_string(rowStart);
    for (std::string_view value : row) {
      seen += '|';
      seen += value.data() == nullptr ? std::string("<none>") : std::string(value);
    }
    rows.push_back(seen);
  }
};

// The shortcut for plain values hands on the same rows as the grammar alone, with the same
// outcome and failure, around every other form of value, comments and line ends.
TEST(MmcifReader, PlainValuesAsTheGrammarReadsThem) {
  std::vector<std::string> texts;
  for (const ReadCase& c : readCases()) {
    texts.push_back(c.bytes);
  }
  const std::string head = "data_x\nloop_\n_atom_site.id\n_atom_site.auth_comp_id\n"
                           "_atom_site.B_iso_or_equiv\n";
  for (const char* rows : {
           "1 GLY 10\n2 'A B' 20 # comment\n3\n;text\n;\n30\n",
           "1 GLY 10 2 ALA 20\r\n3 SER 30",     // rows across lines, no last line end
           "1 G#Y 10\n2 ;AL 20\n3 ab'c 30\t\n", // characters that end no value
           "1 GLY 10\n2 ALA\n",                 // a short last row
           "1 GLY 10\nloop_\n_x.y\n1\n",        // a loop after the rows
           "1 GLY 10\n_x.y 1\ndata_y\n",        // an item, another block
           "1 GLY 'open\n",                     // an unterminated quote
           "1 GLY\t10 # comment at the end",
       }) {
    texts.push_back(head + rows);
  }
  // Files of many 64-byte blocks: the variety of other programs' mmCIF, and rows in which
  // every byte stands once at the start, the middle and the end of a value, and alone, each
  // row shifted against the one before.
  const std::filesystem::path variety = std::filesystem::path(KAVRI_EXPECTED) / "mmcif-variety";
  for (const auto& entry : std::filesystem::directory_iterator(variety)) {
    if (entry.path().extension() == ".cif") {
      texts.push_back(test::readBytes(entry.path()));
    }
  }
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    std::string rows = head;
    for (int shift = 0; shift < 70; ++shift) {
      rows += std::string(static_cast<std::size_t>(shift % 7), ' ') + std::to_string(shift) +
              (shift % 3 == 0 ? "\n" : " ") + "A" + c + "B " + c + "CD EF" + c + " " + c +
              (shift % 2 == 0 ? "\n" : " \t") + "GHI 10.5 " + std::string(1, c) + "\n";
    }
    texts.push_back(rows);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 200));
    RowsSeen shortcut;
    RowsSeen grammar;
    MmcifProblem shortcutProblem;
    MmcifProblem grammarProblem;
    EXPECT_EQ(readAtomSiteRows(text, shortcut, shortcutProblem, CifValueTiers::PlainFirst),
              readAtomSiteRows(text, grammar, grammarProblem, CifValueTiers::GrammarOnly));
    EXPECT_EQ(shortcut.rows, grammar.rows);
    EXPECT_EQ(shortcutProblem.line, grammarProblem.line);
    EXPECT_EQ(shortcutProblem.reason, grammarProblem.reason);
  }
}

// Painting needs the bytes of each row's B_iso_or_equiv value, quotes included.
TEST(MmcifReader, SpansOfTheBValues) {
  const std::string bytes = "data_x\nloop_\n_atom_site.id\n_atom_site.B_iso_or_equiv\n"
                            "_atom_site.auth_seq_id\n1 10.5 1\n2 '20' 1\n3 ? 2\n";
  AtomTable table;
  MmcifProblem problem;
  std::vector<CifValueSpan> spans;
  ASSERT_EQ(readMmcif(bytes, table, problem, &spans), MmcifOutcome::Read);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(bytes.substr(spans[0].offset, spans[0].length), "10.5");
  EXPECT_EQ(bytes.substr(spans[1].offset, spans[1].length), "'20'");
  EXPECT_EQ(bytes.substr(spans[2].offset, spans[2].length), "?");

  const std::string noColumn = "data_x\nloop_\n_atom_site.id\n_atom_site.auth_seq_id\n1 1\n2 1\n";
  ASSERT_EQ(readMmcif(noColumn, table, problem, &spans), MmcifOutcome::Read);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].length, 0u);
  EXPECT_EQ(noColumn.substr(spans[1].offset, 3), "2 1");
}

} // namespace
} // namespace kavri
