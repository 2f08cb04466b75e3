// The profile reader on files in a temporary folder, through the real streams: the header
// skip, values by position from columns 9-14, and where the merge ends.
#include "inputs/ProfileReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "run/FileStreams.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

const float none = std::numeric_limits<float>::quiet_NaN(); // an atom left without a value

// The head of an .xvg as gmx rmsf writes it (shortened from examples/3al1_md_rmsf.xvg).
constexpr std::string_view xvgHeader = "# This file was created Tue Dec 22 04:11:32 2026\n"
                                       "# Created by:\n"
                                       "# \n"
                                       "@    title \"RMS fluctuation\"\n"
                                       "@    xaxis  label \"Atom\"\n"
                                       "@    yaxis  label \"(nm)\"\n"
                                       "@TYPE xy\n";

class ProfileReaderTest : public testing::Test {
protected:
  // Merges `bytes` as the profile into a fresh table of `atoms` atoms and returns the RMSF
  // of every atom.
  std::vector<float> merge(std::string_view bytes, std::size_t atoms) {
    AtomTable table;
    EXPECT_TRUE(table.allocate(atoms));
    folder_.write("profile.xvg", bytes);
    openExisting(streams::profile, (folder_ / "profile.xvg").string());
    mergeProfile(streams::profile, table);
    closeStream(streams::profile);
    std::vector<float> values;
    for (const AtomRecord& atom : table.records()) {
      values.push_back(atom.rmsf);
    }
    return values;
  }

  test::TempFolder folder_;
};

// Equal values, NaN equal to NaN, and +0.0 apart from -0.0.
void expectValues(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "atom " << i + 1);
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << actual[i];
    } else {
      EXPECT_EQ(actual[i], expected[i]);
      EXPECT_EQ(std::signbit(actual[i]), std::signbit(expected[i]));
    }
  }
}

TEST_F(ProfileReaderTest, ValuesGoToAtomsByPosition) {
  struct ProfileCase {
    const char* name;
    std::string file;
    std::vector<float> expected;
  };
  const ProfileCase cases[] = {
      {"gmx rmsf .xvg",
       std::string(xvgHeader) + "    1   0.0738\n    2   0.1171\n",
       {0.0738f, 0.1171f}},
      {"kavri's per-atom report", "    1   0.0872\r\n    2   0.1080\r\n", {0.0872f, 0.1080f}},
      {"the atom numbers are not read", "   17   0.5000\n    3   0.2500\n", {0.5f, 0.25f}},
      {"only columns 9-14 count", "       10.123456\n 0.5000\n", {0.1234f, 0.0f}},
      {"no decimal point: four implied decimals", "          1234\n", {0.1234f}},
      {"a blank line stores 0 and the reading goes on",
       "    1   0.1000\n\n    3   0.3000\n",
       {0.1f, 0.0f, 0.3f}},
      {"@ and # after the data began are data",
       "    1   0.1000\n#       0.2000\n"
       "@       0.3000\n",
       {0.1f, 0.2f, 0.3f}},
      {"an empty line ends the header", "# header\n\n    2   0.2000\n", {0.0f, 0.2f}},
      {"a last line without its end", "@ header\n    1   0.1000\n    2   0.2000", {0.1f, 0.2f}},
      {"fewer values than atoms",
       std::string(xvgHeader) + "    1   0.0738\n",
       {0.0738f, none, none}},
      {"more values than atoms", "    1   0.1000\n    2   0.2000\n    3   0.3000\n", {0.1f}},
      {"a conversion error ends the merge",
       "    1   0.1000\n    2   0.1.00\n    3   0.3000\n",
       {0.1f, 0.0f, none}},
      {"a value too large for 32 bits", "    1   1.0E39\n    2   0.2000\n", {INFINITY, none}},
      {"a Ctrl+Z line ends the data",
       "    1   0.1000\r\n\x1a\r\n    3   0.3000\r\n",
       {0.1f, none, none}},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectValues(merge(c.file, c.expected.size()), c.expected);
  }
}

TEST_F(ProfileReaderTest, EmptyTableTakesNothing) {
  EXPECT_TRUE(merge(std::string(xvgHeader) + "    1   0.0738\n", 0).empty());
}

// A profile that ends before its first data line ends the run with report 24 for its stream,
// with the table loaded or not.
TEST_F(ProfileReaderTest, ProfileWithoutDataLineIsReport24) {
  for (std::string_view file :
       {xvgHeader, std::string_view(""), std::string_view("# only\r\n\x1a\r\n    1   0.1\n")}) {
    SCOPED_TRACE(testing::PrintToString(file));
    for (std::size_t atoms : {std::size_t{0}, std::size_t{2}}) {
      EXPECT_EXIT(merge(file, atoms), testing::ExitedWithCode(24),
                  "severe \\(24\\): end-of-file during read, unit 13, file .*profile\\.xvg");
    }
  }
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// What the commands check before a merge: the data lines as the merge reads them, the first one
// whose value does not read, and the x-axis label of a per-residue profile.
TEST(SurveyProfile, CountsTheDataLinesAsTheMergeReadsThem) {
  struct SurveyCase {
    const char* name;
    std::string profile;
    std::size_t dataLines;
    std::size_t firstUnreadableLine;
    bool residueAxis;
  };
  const SurveyCase cases[] = {
      {"header and data", "# c\n@ title \"x\"\n       1 0.1000\n       2 0.2000\n", 2, 0, false},
      {"kavri's own report", "    1   0.1000\r\n    2   0.2000\r\n", 2, 0, false},
      {"no header", "       1 0.1000", 1, 0, false},
      {"header only", "# c\n@ s\n", 0, 0, false},
      {"empty", "", 0, 0, false},
      {"a blank line is a value", "       1 0.1000\n\n       3 0.3000\n", 3, 0, false},
      {"a later @ line is data", "       1 0.1000\n@ x\n", 2, 0, false},
      {"an unreadable value", "@ a\n       1 0.1000\n       2 0.x000\n       3 abc\n", 3, 3, false},
      {"the end of the data", "       1 0.1000\n\x1A\n       2 0.2000\n", 1, 0, false},
      {"gmx rmsf -res", "@    xaxis  label \"Residue\"\n       5 0.1000\n", 1, 0, true},
      {"gmx rmsf -o", "@    xaxis  label \"Atom\"\n       5 0.1000\n", 1, 0, false},
      {"a title that says Residue", "@    title \"Residue\"\n       5 0.1000\n", 1, 0, false},
  };
  for (const SurveyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfileSurvey survey = surveyProfile(c.profile);
    EXPECT_EQ(survey.dataLines, c.dataLines);
    EXPECT_EQ(survey.firstUnreadableLine, c.firstUnreadableLine);
    EXPECT_EQ(survey.residueAxis, c.residueAxis);
  }
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// The value of a profile line by its definition: a number of six digits or more from before
// column 6 on gives the second word, every other line columns 9-14 by the layout's rules.
ReadOutcome definedProfileValue(std::string_view line, float& value) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first != std::string_view::npos && first < 5) {
    std::size_t end = first;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
      ++end;
    }
    if (end - first >= 6 && (end == line.size() || line[end] == ' ')) {
      const std::size_t start = line.find_first_not_of(' ', end);
      const std::string_view word = start == std::string_view::npos
                                        ? std::string_view()
                                        : line.substr(start, line.find(' ', start) - start);
      return !word.empty() && convertFixed(word, 4, value) ? ReadOutcome::Ok
                                                           : ReadOutcome::ConversionError;
    }
  }
  const Destination into[] = {Destination(value)};
  return convertFieldsByRules(line, profileValueLayout, into);
}

// Only an atom number of six digits or more is wide: a shorter one that blanks push into column
// 6 leaves the line to its columns, as it always was read (found by the whole-run fuzz target:
// "   486 82" was read as the value 82).
TEST(ReadProfileValue, OnlySixDigitsMakeAWideLine) {
  struct Case {
    const char* line;
    ReadOutcome outcome;
    float value;
  };
  const Case cases[] = {
      {"100000   0.1833", ReadOutcome::Ok, 0.1833f},
      {"1234567 0.1833", ReadOutcome::Ok, 0.1833f},
      // Columns 9-14 hold "5 0.12", which reads as 50.12 (blanks count for nothing), not 45.
      {"   123 45 0.1234", ReadOutcome::Ok, 50.12f},
      // Columns 9-14 hold "2  -0.", which is no number, not 82.
      {"   486 82  -0.780", ReadOutcome::ConversionError, 0.0f},
      // A five-digit number one column to the right: columns 9-14 as ever.
      {" 12345  0.1833", ReadOutcome::Ok, 0.1833f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    float value = 777.0f;
    EXPECT_EQ(readProfileValue(c.line, value), c.outcome);
    EXPECT_EQ(value, c.value);
  }
}

// The shortcuts of the line reading (the plain columns first, the wide-number test only where
// column 6 holds a digit) against the definition, on lines in gmx rmsf's format and on random
// lines of digits, blanks, signs, points and other bytes.
TEST(ReadProfileValue, AgreesWithTheDefinitionOfEveryLine) {
  std::vector<std::string> lines = {"",
                                    "    1   0.1833",
                                    "100000   0.1833",
                                    "    1  -0.1833",
                                    "    1   .1833 ",
                                    "    1   1.8e-3",
                                    "12345678 0.1833",
                                    "    1   0.1833\t",
                                    "  -12  12.3456"};
  std::mt19937 random(20261226);
  const std::string alphabet = "0123456789  .-+xe\t";
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    if (i % 2 == 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%5d %8.4f", static_cast<int>(random() % 2000000),
                    static_cast<double>(random() % 40000) / 1000.0 - 5.0);
      line = text;
      line[random() % line.size()] = alphabet[random() % alphabet.size()];
    } else {
      const std::size_t length = random() % 20;
      for (std::size_t j = 0; j < length; ++j) {
        line += alphabet[random() % alphabet.size()];
      }
    }
    lines.push_back(line);
  }
  for (const std::string& line : lines) {
    float got = 777.0f;
    float want = 777.0f;
    const ReadOutcome gotOutcome = readProfileValue(line, got);
    const ReadOutcome wantOutcome = definedProfileValue(line, want);
    ASSERT_EQ(gotOutcome, wantOutcome) << "'" << line << "'";
    // A line that does not convert leaves the failure value of its reading: the same one.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
        << "'" << line << "'";
  }
}

} // namespace
} // namespace kavri
