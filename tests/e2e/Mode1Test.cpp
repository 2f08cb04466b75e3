// Mode 1 end to end: the built kavri averages the B-factors of each residue run into
// "B-residue.txt", compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/ModeRun.h"
#include "inputs/AtomLines.h"

namespace kavri::test {
namespace {

// One atom line with its line end. The values are passed as text, so a case can give forms that a
// number would lose, such as "150" without a point or "1.0E39". Calls in a row with the same
// residueNumber make one run.
std::string atom(std::string_view residueNumber, std::string_view bFactor,
                 std::string_view residueName = "GLY", std::string_view chain = "A") {
  // Designated initializers must follow the order in which the members are declared; a member left
  // out here, such as the serial, keeps its default.
  return atomLine({.residueName = residueName,
                   .chain = chain,
                   .residueNumber = residueNumber,
                   .bFactor = bFactor}) +
         "\n";
}

// Runs mode 1 on the structure in a folder of its own, so no report of an earlier call can be read
// by mistake. The answers are the mode, the file name, the letter that asks for names or not, and
// an empty line. reportOfRun also expects status 0 and an empty error stream, so the cases below
// check those too.
std::string bResidueOf(std::string_view structure, std::string_view letter) {
  TempFolder folder;
  folder.write("x.pdb", structure);
  return reportOfRun(folder, "1\nx.pdb\n" + std::string(letter) + "\n\n", "B-residue.txt");
}

struct ModeOneCase {
  const char* name;
  std::string structure;
  std::string plain; // with the letter N
};

TEST(ModeOne, PlainResidueAverages) {
  // Its first 66 characters still hold the whole B-factor, which stands in columns 61-66, but no
  // longer the line feed, so the case that cuts it adds its own.
  const std::string full = atom("1", "12.00");
  // A row is the residue number in 5 columns, a blank, and the mean in 6 with two decimals:
  // residue 7 gives (1 + 2 + 4) / 3 = 2.33. "150" and "250" read as 1.50 and 2.50, mean 2.00.
  // 300000.00 and -150.00 need more than 6 characters, hence the asterisks; 1.0E39 is beyond the
  // largest 32-bit float, about 3.4E38. Residues 5, 6, 5 give three rows, since a number that
  // comes back starts a new run.
  const ModeOneCase cases[] = {
      {"residues 5 and 6",
       atom("5", "10.00") + atom("5", "20.00") + atom("5", "30.00") + atom("6", "1.00") +
           atom("6", "2.00"),
       "    5  20.00\r\n    6   1.50\r\n"},
      {"all atoms of residue 7", atom("7", "1.00") + atom("7", "2.00") + atom("7", "4.00"),
       "    7   2.33\r\n"},
      {"residues 3, 3, 0, 0, 4",
       atom("3", "1.00") + atom("3", "3.00") + atom("0", "5.00") + atom("0", "7.00") +
           atom("4", "9.00"),
       "    3   2.00\r\n    0   6.00\r\n    4   9.00\r\n"},
      {"residues 3, 3, 0, 0",
       atom("3", "1.00") + atom("3", "3.00") + atom("0", "5.00") + atom("0", "7.00"),
       "    3   2.00\r\n    0   6.00\r\n"},
      {"residues 5, 6, 5", atom("5", "1.00") + atom("6", "2.00") + atom("5", "3.00"),
       "    5   1.00\r\n    6   2.00\r\n    5   3.00\r\n"},
      {"two models, one after the other",
       "MODEL        1\n" + atom("1", "10.00") + atom("2", "20.00") + "ENDMDL\nMODEL        2\n" +
           atom("1", "30.00") + atom("2", "40.00") + "ENDMDL\n",
       "    1  10.00\r\n    2  20.00\r\n    1  30.00\r\n    2  40.00\r\n"},
      {"B-factors without a decimal point: two implied decimals",
       atom("1", "150") + atom("1", "250"), "    1   2.00\r\n"},
      {"lines cut after column 66 and longer than 80",
       full.substr(0, 66) + "\n" + full.substr(0, 80) + "1HPV 1234 AND MORE\r\n",
       "    1  12.00\r\n"},
      {"a negative B-factor is averaged like any other", atom("1", "-3.00") + atom("1", "1.00"),
       "    1  -1.00\r\n"},
      {"means beyond the field: asterisks", atom("1", "3.0E5") + atom("2", "-150.0"),
       "    1 ******\r\n    2 ******\r\n"},
      {"a B-factor too large for 32 bits is infinite", atom("1", "1.0E39"), "    1    Inf\r\n"},
      {"atoms after a Ctrl+Z line are not read",
       atom("1", "10.00") + "\x1a\n" + atom("1", "90.00") + atom("2", "5.00"), "    1  10.00\r\n"},
      {"no atom line at all", "HEADER    NOTHING\nEND\n", ""},
  };
  for (const ModeOneCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bResidueOf(c.structure, "N"), c.plain);
  }
}

// A line with letters or asterisks in its serial keeps its slot; the fields after the serial
// were never read, so the atom counts with residue number 0 and a NaN B-factor.
TEST(ModeOne, LinesThatFailToConvertKeepTheirSlots) {
  // The two failing lines stand side by side and both count as residue 0, so they make one run and
  // one NaN row, not two.
  const std::string structure =
      atom("1", "10.00") + atomLine({.serial = "A1234", .bFactor = "20.00"}) + "\n" +
      atomLine({.serial = "*****", .bFactor = "20.00"}) + "\n" + atom("2", "30.00");
  EXPECT_EQ(bResidueOf(structure, "n"), "    1  10.00\r\n    0    NaN\r\n    2  30.00\r\n");
  // The residue 0 row has blanks where the others have a name and a chain; its trailing spaces are
  // part of the expected bytes.
  EXPECT_EQ(bResidueOf(structure, "y"),
            "    1  10.00 GLY  A\r\n    0    NaN       \r\n    2  30.00 GLY  A\r\n");
}

TEST(ModeOne, NamesAndChainsOfEachRunsLastAtom) {
  // Residue 1 of chain A and residue 1 of chain B meet: the residue number alone splits runs.
  const std::string structure = atom("1", "10.00", "MET", "A") + atom("1", "20.00", "ALA", "A") +
                                atom("1", "30.00", "GLY", "B") + atom("2", "4.00", "HOH", " ");
  // Residue 1 averages over both chains, (10 + 20 + 30) / 3 = 20.00, and takes GLY and B from its
  // third atom. The blank chain of HOH still fills its column.
  const std::string expected = "    1  20.00 GLY  B\r\n    2   4.00 HOH   \r\n";
  EXPECT_EQ(bResidueOf(structure, "Y"), expected);
  EXPECT_EQ(bResidueOf(structure, "yes"), expected); // the first letter of the answer counts
}

TEST(ModeOne, CrLfStructureFile) {
  std::string structure = atom("5", "10.00") + atom("6", "1.00");
  std::string crlf;
  for (char c : structure) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_EQ(bResidueOf(crlf, "N"), "    5  10.00\r\n    6   1.00\r\n");
}

TEST(ModeOne, RealEntry1hpv) {
  struct RealCase {
    const char* letter;
    const char* expected;
  };
  // RealCase is spelled out because a range-for over a braced list must deduce one element type.
  for (const RealCase& c :
       {RealCase{"Y", "1hpv_B-residue_names.txt"}, RealCase{"N", "1hpv_B-residue_plain.txt"}}) {
    SCOPED_TRACE(c.expected);
    TempFolder folder;
    copyData(folder, "1hpv.pdb");
    EXPECT_EQ(
        reportOfRun(folder, "1\n1hpv.pdb\n" + std::string(c.letter) + "\n\n", "B-residue.txt"),
        expectedReport(c.expected));
  }
}

TEST(ModeOne, MolecularDynamicsStructure3al1) {
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  EXPECT_EQ(reportOfRun(folder, "1\n3al1_md_bfac.pdb\ny\n\n", "B-residue.txt"),
            expectedReport("3al1_B-residue_names.txt"));
}

} // namespace
} // namespace kavri::test
