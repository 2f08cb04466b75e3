// The residue averages: how atoms fall into runs, the 64-bit means, and the report lines of
// both modes, written to a real file in a temporary folder.
#include "reports/ResidueAverages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldWriter.h"
#include "reports/ReportFixture.h"

namespace kavri {
namespace {

using test::fillTable;
using test::reportOf;

TEST(ResidueAccumulator, FirstAtomBeginsARunWithoutFinishingOne) {
  ResidueAccumulator accumulator;
  // Values that no run here can produce, so that a write to the result before a run has finished
  // would show.
  ResidueMean finished{-1, -1.0};
  // Residue 0 is a residue like any other: it does not mean "no run yet".
  EXPECT_FALSE(addAtom(accumulator, 0, 2.0f, finished));
  EXPECT_TRUE(accumulator.runBegun);
  EXPECT_EQ(accumulator.atomCount, 1);
  EXPECT_FALSE(addAtom(accumulator, 0, 4.0f, finished));
  EXPECT_EQ(finished.residueNumber, -1); // untouched while the run goes on
  // A changed residue number is what finishes a run: the atom of residue 4 hands back residue 0
  // with (2 + 4) / 2 = 3, and is itself already counted in the new run.
  EXPECT_TRUE(addAtom(accumulator, 4, 1.0f, finished));
  EXPECT_EQ(finished.residueNumber, 0);
  EXPECT_EQ(finished.mean, 3.0);
  // addAtom reports a run only when the next one begins, so the last run has to be fetched
  // separately once the atoms are used up.
  ResidueMean last = runInHand(accumulator);
  EXPECT_EQ(last.residueNumber, 4);
  EXPECT_EQ(last.mean, 1.0);
}

TEST(ResidueAccumulator, SumsInSixtyFourBits) {
  // 16777216 + 1 + 1 in 32 bits stays 16777216 (each 1 is lost); in 64 bits it is 16777218.
  ResidueAccumulator accumulator;
  ResidueMean finished{};
  // All three atoms share residue 9, so no call finishes a run and the whole sum stays in the
  // accumulator.
  for (float value : {16777216.0f, 1.0f, 1.0f}) {
    EXPECT_FALSE(addAtom(accumulator, 9, value, finished));
  }
  // Exact comparison is sound here: whole numbers of this size are held exactly by a double, and
  // the expected mean is the same single division by 3.
  EXPECT_EQ(accumulator.sum, 16777218.0);
  EXPECT_EQ(runInHand(accumulator).mean, 16777218.0 / 3.0);
  // Each value is widened exactly: 0.1f is 0.100000001490116..., not 0.1.
  ResidueAccumulator tenth;
  EXPECT_FALSE(addAtom(tenth, 1, 0.1f, finished));
  EXPECT_EQ(runInHand(tenth).mean, static_cast<double>(0.1f));
}

struct ReportCase {
  const char* name;
  std::vector<test::ReportAtom> atoms; // residue number and value; names and chains alike
  std::string expected;
};

// GoogleTest builds a new fixture object for each test, so each has its own temporary folder and
// no report is left over from another test.
class ResidueAveragesTest : public testing::Test {
protected:
  std::string report(const AtomTable& table, AveragedValue value, char letter) {
    // The stream follows the averaged value, so the two kinds of report go through different
    // stream numbers although the file name is the same.
    const StreamNumber stream =
        value == AveragedValue::BFactor ? streams::bResidue : streams::rmsfResidue;
    // The same name is used at every call; the file is replaced, filled, closed and read back
    // before the next call, so several reports can be made within one test.
    return reportOf(folder_, stream, "report.txt",
                    [&] { writeResidueAverages(table, value, stream, letter); });
  }

  test::TempFolder folder_;
};

// The number takes five columns, then come a blank and a mean of six columns with two decimals.
// 999.99 just fills the six; 1000.00 and -100.00 need seven and become asterisks. A NaN spoils
// only the sum of its own run, so residue 2 after it still gives 2.00. With no atoms no run has
// begun, and no line is written.
TEST_F(ResidueAveragesTest, PlainLinesOfBFactorRuns) {
  const float nan = std::nanf("");
  const ReportCase cases[] = {
      {"residues 5 and 6",
       {{5, 10.0f}, {5, 20.0f}, {5, 30.0f}, {6, 1.0f}, {6, 2.0f}},
       "    5  20.00\r\n    6   1.50\r\n"},
      {"every atom in residue 7, written at the last atom",
       {{7, 1.0f}, {7, 2.0f}, {7, 4.0f}},
       "    7   2.33\r\n"},
      {"a run of residue 0 between others gets its line",
       {{3, 1.0f}, {3, 3.0f}, {0, 5.0f}, {0, 7.0f}, {4, 9.0f}},
       "    3   2.00\r\n    0   6.00\r\n    4   9.00\r\n"},
      {"a run of residue 0 at the end",
       {{3, 1.0f}, {3, 3.0f}, {0, 5.0f}, {0, 7.0f}},
       "    3   2.00\r\n    0   6.00\r\n"},
      {"a residue number that comes back starts a new run",
       {{5, 1.0f}, {6, 2.0f}, {5, 3.0f}},
       "    5   1.00\r\n    6   2.00\r\n    5   3.00\r\n"},
      {"one atom", {{-999, 12.5f}}, " -999  12.50\r\n"},
      // 10.125 and 10.375 are exact ties; the float nearest 2.675 lies just below 2.675.
      {"the mean is rounded from its exact 64-bit value, half to even",
       {{1, 10.125f}, {2, 10.375f}, {3, 2.675f}, {3, 2.675f}},
       "    1  10.12\r\n    2  10.38\r\n    3   2.67\r\n"},
      {"a NaN B-factor makes its residue NaN",
       {{1, 1.0f}, {1, nan}, {2, 2.0f}},
       "    1    NaN\r\n    2   2.00\r\n"},
      {"a mean too large for its field",
       {{1, 999.99f}, {2, 1000.0f}, {3, -100.0f}},
       "    1 999.99\r\n    2 ******\r\n    3 ******\r\n"},
      {"an empty table", {}, ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtomTable table;
    fillTable(table, c.atoms);
    // Both cases of the letter are run on the same table, which also shows that writing a report
    // does not use the table up.
    EXPECT_EQ(report(table, AveragedValue::BFactor, 'N'), c.expected);
    EXPECT_EQ(report(table, AveragedValue::BFactor, 'n'), c.expected);
  }
}

// The first run averages 10 and 20 to 15.00 but is labelled ALA B from its second atom. A blank
// chain is still written as a column, so the HOH line keeps its trailing blanks and all lines have
// the same length.
TEST_F(ResidueAveragesTest, NamesAndChainsAreThoseOfTheRunsLastAtom) {
  AtomTable table;
  fillTable(table, {{5, 10.0f, "GLY", 'A'},
                    {5, 20.0f, "ALA", 'B'}, // one run: the residue number alone splits runs
                    {6, 1.0f, "HOH", ' '},
                    {0, 3.0f, "LIG", 'C'}});
  const std::string expected = "    5  15.00 ALA  B\r\n"
                               "    6   1.00 HOH   \r\n"
                               "    0   3.00 LIG  C\r\n";
  EXPECT_EQ(report(table, AveragedValue::BFactor, 'Y'), expected);
  EXPECT_EQ(report(table, AveragedValue::BFactor, 'y'), expected);
}

// The file is still created, since the helper opens the stream before the writer runs; it just
// stays empty.
TEST_F(ResidueAveragesTest, AnyOtherLetterWritesNothing) {
  AtomTable table;
  fillTable(table, {{1, 10.0f}, {2, 20.0f}});
  for (char letter : {'x', ' ', '\0', 'Z'}) {
    // Traced as a number because the blank and the NUL would be unreadable in a failure message.
    SCOPED_TRACE(static_cast<int>(letter));
    EXPECT_EQ(report(table, AveragedValue::BFactor, letter), "");
  }
}

// The mean has six columns here too, now with four decimals. 10.0000 needs seven characters and
// becomes asterisks, while -0.1234 fits once its leading zero is dropped. The letters include 'x'
// and NUL, which would leave a B-factor report empty.
TEST_F(ResidueAveragesTest, RmsfLinesWithFourDecimalsWhateverTheLetter) {
  const float nan = std::nanf("");
  AtomTable table;
  fillTable(table, {{12, 0.0871f},
                    {13, 0.1f},
                    {13, 0.2f},
                    {14, nan}, // an atom the profile did not reach
                    {15, 0.99995f},
                    {16, 10.0f},
                    {17, -0.1234f}});
  const std::string expected = "   12 0.0871\r\n"
                               "   13 0.1500\r\n"
                               "   14    NaN\r\n"
                               "   15 0.9999\r\n" // the float just below 0.99995, widened
                               "   16 ******\r\n"
                               "   17 -.1234\r\n";
  for (char letter : {'N', 'Y', 'x', '\0'}) {
    SCOPED_TRACE(static_cast<int>(letter));
    EXPECT_EQ(report(table, AveragedValue::Rmsf, letter), expected);
  }
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// Each line form built field by field against the writer's walk over its layout, for residue
// numbers of every width and sign, means giving digits, asterisks and the words, and names
// shorter than their field.
TEST(ResidueLines, FormedLinesAreTheLayoutsLines) {
  // 99999 and -9999 are the widest numbers that fit five columns, and 100000 and -10000 the first
  // that do not. INT32_MIN is there because its magnitude does not fit in 32 bits, which catches a
  // plain negation.
  const std::int32_t numbers[] = {0,  1,    42,    9999,   99999,     100000,
                                  -1, -999, -9999, -10000, INT32_MAX, INT32_MIN};
  // Chosen for the edges of formatting: signed zeros, a small negative that rounds to zero at two
  // decimals, a value next to the widest that fits, and the largest and smallest magnitudes.
  std::vector<double> means = {0.0,
                               -0.0,
                               20.0,
                               23.456,
                               0.08715,
                               -0.004,
                               999.995,
                               1e6,
                               -1e6,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               1e300,
                               5e-324};
  // The sweep runs from 0 to about 61.7, so with four decimals it passes 10, where the field stops
  // fitting and digits give way to asterisks.
  for (int i = 0; i < 5000; ++i) {
    means.push_back(static_cast<double>(i) * 0.01234567);
  }
  struct Form {
    AveragedValue value;
    char letter;
  };
  // The letter 'x' stands for the form that writes nothing: no branch below walks a layout for it,
  // so both strings must stay empty.
  const Form forms[] = {{AveragedValue::BFactor, 'N'},
                        {AveragedValue::BFactor, 'y'},
                        {AveragedValue::BFactor, 'x'},
                        {AveragedValue::Rmsf, 'Y'}};
  for (const Form& form : forms) {
    // "A" is shorter than the three-column name field, so the padding is compared as well.
    for (std::string_view name : {std::string_view("GLY"), std::string_view("A")}) {
      for (std::int32_t number : numbers) {
        for (double mean : means) {
          const ResidueMean line{number, mean, 3};
          std::string formed;
          std::string walked;
          FixedFieldWriter formedWriter(formed);
          FixedFieldWriter walkedWriter(walked);
          writeResidueLine(formedWriter, form.value, form.letter, line, name, 'B');
          // The view in the values points at this variable, so it has to outlive the walk over the
          // layout.
          const char chain = 'B';
          // All four values are offered to every layout, though the plain and RMSF lines show only
          // the first two, the number and the mean.
          const FieldValue values[] = {number, mean, name, std::string_view(&chain, 1)};
          // The value is tested before the letter because the letter has no say in the RMSF form,
          // which is run here with 'Y'.
          if (form.value == AveragedValue::Rmsf) {
            walkedWriter.writeFields(rmsfResidueLayout, values);
          } else if (form.letter == 'N') {
            walkedWriter.writeFields(plainResidueLayout, values);
          } else if (form.letter == 'y') {
            walkedWriter.writeFields(namedResidueLayout, values);
          }
          // The texts are compared, not the numbers, so a NaN mean can match. ASSERT stops at the
          // first mismatch, which matters with 4 forms, 2 names, 12 numbers and 5014 means, or
          // 481344 lines.
          ASSERT_EQ(formed, walked) << form.letter << " " << number << " " << mean;
        }
      }
    }
  }
}

} // namespace
} // namespace kavri
