// Mode 3 end to end: the built kavri turns every atom's B-factor into an RMSF in nm, one line
// per atom in "rmsf-atomic.txt", compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/ModeRun.h"
#include "inputs/AtomLines.h"

namespace kavri::test {
namespace {

// The record name is given with its padding to six characters, so a case can pass "HETATM" or the
// lower-case "atom  " without moving the columns after it.
std::string atom(std::string_view serial, std::string_view bFactor,
                 std::string_view record = "ATOM  ") {
  return atomLine({.record = record, .serial = serial, .bFactor = bFactor}) + "\n";
}

// Mode 3 needs only the mode and the structure before the empty line; it asks for neither a letter
// nor a profile.
std::string rmsfAtomicOf(std::string_view structure) {
  TempFolder folder;
  folder.write("x.pdb", structure);
  return reportOfRun(folder, "3\nx.pdb\n\n", "rmsf-atomic.txt");
}

struct ModeThreeCase {
  const char* name;
  std::string structure;
  std::string expected;
};

TEST(ModeThree, OneLinePerAtom) {
  // Has no line feed of its own, so the cases can cut it or append to it and then end the line
  // themselves.
  const std::string full = atomLine({.serial = "7", .bFactor = "20.00"});
  // A row is the serial in 5 columns, three blanks and the RMSF in 6 with four decimals. B 3.0E5
  // gives about 10.68 nm, which needs seven characters and so prints asterisks. Cut after column
  // 63, the B-factor field holds " 20", read with two implied decimals as 0.20, which gives
  // 0.0087. In the case of other records only the bare "ATOM" line counts: its missing fields read
  // as blanks, so serial and B-factor are 0, not NaN as after a failed serial.
  const ModeThreeCase cases[] = {
      // sqrt(20 * 0.375 / 9.869603) / 10 = 0.087172762
      {"B 20.00 and 0.00", atom("1", "20.00") + atom("2", "0.00"),
       "    1   0.0872\r\n    2   0.0000\r\n"},
      // 0.10795001 with the decimal 9.869603; the float nearest pi^2 would give 0.1079.
      {"B 30.67", atom("1", "30.67"), "    1   0.1080\r\n"},
      {"HETATM lines, serials as read, 999999 is 9999.99",
       atom("99999", "999999", "HETATM") + atom("", "1.00"),
       "99999   1.9492\r\n    0   0.0195\r\n"},
      {"a B-factor without a decimal point", atom("1", "2000"), "    1   0.0872\r\n"},
      {"a negative B-factor is NaN", atom("1", "-1.00"), "    1      NaN\r\n"},
      {"a B-factor in exponent form too large for the field", atom("1", "3.0E5"),
       "    1   ******\r\n"},
      {"a B-factor too large for 32 bits is infinite", atom("1", "1.0E39"), "    1      Inf\r\n"},
      // The fields after a failed serial were never read: serial 0 and a NaN B-factor.
      {"letters and asterisks in the serial",
       atom("1", "20.00") + atom("1A", "20.00") + atom("*****", "20.00") + atom("4", "20.00"),
       "    1   0.0872\r\n    0      NaN\r\n    0      NaN\r\n    4   0.0872\r\n"},
      {"two models, in file order",
       "MODEL        1\n" + atom("1", "20.00") + "ENDMDL\nMODEL        2\n" + atom("1", "0.00") +
           "ENDMDL\nEND\n",
       "    1   0.0872\r\n    1   0.0000\r\n"},
      {"lines cut after column 66 and longer than 80",
       full.substr(0, 66) + "\n" + full + "   1HPV 201 TRAILING\n",
       "    7   0.0872\r\n    7   0.0872\r\n"},
      {"lines cut inside the B-factor: \" 20\" is 0.20", full.substr(0, 63) + "\n",
       "    7   0.0087\r\n"},
      {"atom lines after a Ctrl+Z line are not read",
       atom("1", "20.00") + "\x1a\r\n" + atom("2", "20.00"), "    1   0.0872\r\n"},
      {"other records and shifted or lower-case names are passed over",
       "HEADER    TEST\nREMARK   2 ATOM\n" + atom("1", "20.00", "atom  ") + " " +
           atom("2", "20.00") + "TER       3\nATOM\n",
       "    0   0.0000\r\n"},
      {"no atom line at all", "HEADER    NOTHING\n", ""},
  };
  for (const ModeThreeCase& c : cases) {
    // Names the case in a failure message, as the comparison below is the same line for all of
    // them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rmsfAtomicOf(c.structure), c.expected);
  }
}

TEST(ModeThree, RealEntry1hpv) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  EXPECT_EQ(reportOfRun(folder, "3\n1hpv.pdb\n\n", "rmsf-atomic.txt"),
            expectedReport("1hpv_rmsf-atomic.txt"));
}

// Takes the same structure as the real-data tests of modes 1 and 2, here with its B-factors
// converted atom by atom and not averaged.
TEST(ModeThree, MolecularDynamicsStructure3al1) {
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  EXPECT_EQ(reportOfRun(folder, "3\n3al1_md_bfac.pdb\n\n", "rmsf-atomic.txt"),
            expectedReport("3al1_rmsf-atomic.txt"));
}

} // namespace
} // namespace kavri::test
