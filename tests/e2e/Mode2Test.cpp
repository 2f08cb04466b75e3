// Mode 2 end to end: the built kavri merges a profile into the structure's atoms and averages
// the RMSF of each residue run into "rmsf-residue.txt", compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/ModeRun.h"
#include "inputs/AtomLines.h"

namespace kavri::test {
namespace {

// The serial comes first here, unlike in mode 1's tests. The B-factor has a default because mode 2
// takes its values from the profile; one case below sets it to 99.99 to show that.
std::string atom(std::string_view serial, std::string_view residueNumber,
                 std::string_view bFactor = "20.00") {
  return atomLine({.serial = serial, .residueNumber = residueNumber, .bFactor = bFactor}) + "\n";
}

// A value line as kavri's mode 3 writes it: serial in columns 1-5, the value in 9-14.
std::string value(std::string_view serial, std::string_view rmsf) {
  // Pads the serial to 5 columns and adds three blanks, so the value's field starts at column 9.
  // The serial may have at most 5 characters and the value at most 6: the subtractions are
  // unsigned, and a longer text would wrap them to a huge count that std::string refuses with an
  // exception.
  std::string line = std::string(5 - serial.size(), ' ') + std::string(serial) + "   ";
  return line + std::string(6 - rmsf.size(), ' ') + std::string(rmsf) + "\r\n";
}

// Only comment and directive lines, no data line. Cases put it before their values or leave it
// out, so both kinds of profile are read; alone it makes the end-of-file case.
constexpr std::string_view xvgHeader = "# gmx rmsf\n"
                                       "@    title \"RMS fluctuation\"\n"
                                       "@TYPE xy\n";

// Runs mode 2 in a fresh folder; the answers are the mode, the structure, the profile and an empty
// line. Only for runs that must succeed, since reportOfRun expects status 0.
std::string rmsfResidueOf(std::string_view structure, std::string_view profile) {
  TempFolder folder;
  folder.write("x.pdb", structure);
  folder.write("p.xvg", profile);
  return reportOfRun(folder, "2\nx.pdb\np.xvg\n\n", "rmsf-residue.txt");
}

struct ModeTwoCase {
  const char* name;
  std::string structure;
  std::string profile;
  std::string expected;
};

TEST(ModeTwo, ResidueAveragesOfTheProfile) {
  // Three atoms in residue 5 and two in residue 6, so the full profile gives 0.6 / 3 = 0.2000 and
  // 0.03 / 2 = 0.0150.
  const std::string fiveAndSix =
      atom("1", "5") + atom("2", "5") + atom("3", "5") + atom("4", "6") + atom("5", "6");
  // An atom that gets no value stays NaN, and one NaN makes its whole run NaN: with two values for
  // the three atoms of residue 5, both rows are NaN. A value that does not convert leaves its own
  // atom at 0 and the atoms after it at NaN, even though atom 2 has a good line. "1234" and "1000"
  // read as 0.1234 and 0.1000, mean 0.1117.
  const ModeTwoCase cases[] = {
      {"residues 5 and 6", fiveAndSix,
       std::string(xvgHeader) + value("1", "0.1000") + value("2", "0.2000") + value("3", "0.3000") +
           value("4", "0.0100") + value("5", "0.0200"),
       "    5 0.2000\r\n    6 0.0150\r\n"},
      {"a profile shorter than the structure leaves NaN", fiveAndSix,
       std::string(xvgHeader) + value("1", "0.1000") + value("2", "0.2000"),
       "    5    NaN\r\n    6    NaN\r\n"},
      {"a profile that ends with the first residue", fiveAndSix,
       value("1", "0.1000") + value("2", "0.2000") + value("3", "0.3000"),
       "    5 0.2000\r\n    6    NaN\r\n"},
      {"a profile longer than the structure", atom("1", "1"),
       value("1", "0.1000") + value("2", "0.9000"), "    1 0.1000\r\n"},
      {"residues 3, 3, 0, 0, 4",
       atom("1", "3") + atom("2", "3") + atom("3", "0") + atom("4", "0") + atom("5", "4"),
       value("1", "0.1000") + value("2", "0.3000") + value("3", "0.5000") + value("4", "0.7000") +
           value("5", "0.9000"),
       "    3 0.2000\r\n    0 0.6000\r\n    4 0.9000\r\n"},
      {"values without a decimal point: four implied decimals", atom("1", "1") + atom("2", "1"),
       value("1", "1234") + value("2", "1000"), "    1 0.1117\r\n"},
      {"the structure's B-factors play no part", atom("1", "1", "99.99"), value("1", "0.0500"),
       "    1 0.0500\r\n"},
      {"a value that does not convert ends the merge", atom("1", "1") + atom("2", "2"),
       value("1", "0.1x00") + value("2", "0.2000"), "    1 0.0000\r\n    2    NaN\r\n"},
      {"no atom line at all", "HEADER    NOTHING\n", std::string(xvgHeader) + value("1", "0.1"),
       ""},
  };
  for (const ModeTwoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rmsfResidueOf(c.structure, c.profile), c.expected);
  }
}

TEST(ModeTwo, ProfileWithoutDataLineIsReport24) {
  TempFolder folder;
  folder.write("x.pdb", atom("1", "1"));
  folder.write("p.xvg", xvgHeader);
  // Calls runKavri directly because reportOfRun would fail on a status other than 0.
  RunResult result = runKavri(folder, "2\nx.pdb\np.xvg\n\n");
  EXPECT_EQ(result.status, 24);
  // Compares the first line only, with its line feed. Were there no line feed, npos + 1 wraps to 0
  // and the empty text fails the comparison instead of throwing.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
            "quaxel: severe (24): end-of-file during read, unit 13, file p.xvg\n");
  EXPECT_EQ(folder.read("rmsf-residue.txt"), "");
}

TEST(ModeTwo, GmxRmsfProfileOf3al1) {
  TempFolder folder;
  copyData(folder, "3al1_md_bfac.pdb");
  copyData(folder, "3al1_md_rmsf.xvg");
  EXPECT_EQ(reportOfRun(folder, "2\n3al1_md_bfac.pdb\n3al1_md_rmsf.xvg\n\n", "rmsf-residue.txt"),
            expectedReport("3al1_rmsf-residue.txt"));
}

// Mode 3's report read back as the profile of the same structure gives every residue the mean
// of the values printed for its atoms.
TEST(ModeTwo, ReadsModeThreesReportBack) {
  TempFolder folder;
  // Printed by mode 3 as 0.0872, 0.1080 and 0.0000: residue 1 is (0.0872 + 0.1080) / 2.
  folder.write("x.pdb", atom("1", "1", "20.00") + atom("2", "1", "30.67") + atom("3", "2", "0.00"));
  // Both runs share this folder, since the second reads the report that the first leaves there.
  // The checks in between are ASSERTs because a wrong first report would make the second result
  // meaningless.
  RunResult first = runKavri(folder, "3\nx.pdb\n\n");
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(folder.read("rmsf-atomic.txt"),
            "    1   0.0872\r\n    2   0.1080\r\n    3   0.0000\r\n");
  EXPECT_EQ(reportOfRun(folder, "2\nx.pdb\nrmsf-atomic.txt\n\n", "rmsf-residue.txt"),
            "    1 0.0976\r\n    2 0.0000\r\n");
}

TEST(ModeTwo, ReadsModeThreesReportOf1hpvBack) {
  TempFolder folder;
  copyData(folder, "1hpv.pdb");
  // Must succeed before the next step, which takes the rmsf-atomic.txt of this run as its profile.
  ASSERT_EQ(runKavri(folder, "3\n1hpv.pdb\n\n").status, 0);
  EXPECT_EQ(reportOfRun(folder, "2\n1hpv.pdb\nrmsf-atomic.txt\n\n", "rmsf-residue.txt"),
            expectedReport("1hpv_round-trip_rmsf-residue.txt"));
}

} // namespace
} // namespace kavri::test
