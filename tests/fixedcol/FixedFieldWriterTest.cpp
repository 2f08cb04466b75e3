// The Integer and Text output rules, and whole lines written through a report stream to a real
// file: their bytes, their length when a field overflows, and the end of the run when the system
// refuses the write.
#include "fixedcol/FixedFieldWriter.h"
#include "support/TestRun.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kavri {
namespace {

struct IntegerCase {
  std::int32_t value;
  int width;
  const char* expected;
};

TEST(FormatInteger, RightJustifiedDigitsOrAsterisks) {
  constexpr IntegerCase cases[] = {
      {0, 5, "    0"},
      {42, 5, "   42"},
      {-42, 5, "  -42"},
      {-9999, 5, "-9999"},
      {-10000, 5, "*****"},
      {99999, 5, "99999"},
      {100000, 5, "*****"},
      {9999, 4, "9999"},
      {10000, 4, "****"},
      {-999, 4, "-999"},
      {-1000, 4, "****"},
      {7, 1, "7"},
      {-1, 1, "*"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MIN, 11, "-2147483648"}, // its magnitude has no 32-bit signed form
      {INT32_MIN, 10, "**********"},
      {INT32_MIN, 13, "  -2147483648"},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in Integer " << c.width);
    EXPECT_EQ(formatInteger(c.value, c.width), c.expected);
  }
}

struct TextCase {
  std::string value;
  int width;
  std::string expected;
};

TEST(FormatText, ShortValuesRightJustifiedLongValuesCut) {
  const TextCase cases[] = {
      {"GLY", 3, "GLY"},
      {"A", 1, "A"},
      {" ", 1, " "}, // a blank chain identifier stays a blank
      {"A", 3, "  A"},
      {"", 2, "  "},
      {"ABCDE", 3, "ABC"},
      {std::string("\xff\0\x7f", 3), 3, std::string("\xff\0\x7f", 3)}, // bytes unchanged
      {std::string("\t\xe9", 2), 4, std::string("  \t\xe9", 4)},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.value << "\" in Text " << c.width);
    EXPECT_EQ(formatText(c.value, c.width), c.expected);
  }
}

TEST(FormatInteger, IntoFormsStopAtTheFieldWidth) {
  std::string buffer(12, '#');
  EXPECT_EQ(formatIntegerInto(buffer.data(), -42, 5) - buffer.data(), 5);
  EXPECT_EQ(formatTextInto(buffer.data() + 5, "GLYCINE", 3) - buffer.data(), 8);
  EXPECT_EQ(buffer, "  -42GLY####");
}

// A report stream on a file in a fresh temporary folder, the working folder while the test runs.
class WriteFieldsTest : public testing::Test {
protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    createOrReplace(streams::rmsfAtomic, "rmsf-atomic.txt");
  }

  void TearDown() override {
    closeStream(streams::rmsfAtomic);
    std::filesystem::current_path(previous_);
  }

  // The bytes on disk now, not what any buffer of ours still holds.
  std::string fileBytes() const { return folder_.read("rmsf-atomic.txt"); }

  FixedFieldWriter writer{streams::rmsfAtomic};
  test::TempFolder folder_;
  std::filesystem::path previous_;
};

constexpr Field atomicLayout[] = {integerField(5), skipField(3), fixedField(6, 4)};
constexpr Field namedResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 2),
                                        skipField(1),    textField(3), skipField(2),
                                        textField(1)};

TEST_F(WriteFieldsTest, WritesTheExampleLinesWithCrLf) {
  writer.writeFields(atomicLayout, std::vector<FieldValue>{1, 0.0872f});
  EXPECT_EQ(fileBytes(), "    1   0.0872\r\n"); // each line is on disk once written
  writer.writeFields(
      namedResidueLayout,
      std::vector<FieldValue>{12, 23.456, std::string_view("GLY"), std::string_view("A")});
  const std::string expected = "    1   0.0872\r\n"
                               "   12  23.46 GLY  A\r\n";
  EXPECT_EQ(fileBytes(), expected);
  EXPECT_EQ(expected.size(), 16u + 21u);
}

TEST_F(WriteFieldsTest, OverflowingFieldsKeepTheLineLength) {
  writer.writeFields(
      namedResidueLayout,
      std::vector<FieldValue>{100000, 1000.0, std::string_view("ALA"), std::string_view(" ")});
  writer.writeFields(atomicLayout, std::vector<FieldValue>{-10000, -1.5f});
  writer.writeFields(atomicLayout,
                     std::vector<FieldValue>{3, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(fileBytes(), "***** ****** ALA   \r\n" // a blank chain ends the line in a blank
                         "*****   ******\r\n"
                         "    3      NaN\r\n");
}

TEST_F(WriteFieldsTest, RepeatedFieldsTakeOneValueEach) {
  constexpr Field layout[] = {textField(6), repeated(3, fixedField(8, 3)), skipField(2),
                              integerField(2)};
  writer.writeFields(layout,
                     std::vector<FieldValue>{std::string_view("ATOM"), 1.0, -2.5f, 1234.5678, 7});
  EXPECT_EQ(fileBytes(), "  ATOM   1.000  -2.5001234.568   7\r\n");
}

// Values that do not match the layout never come from the reports; each field without a value
// of its kind shows asterisks, so the line keeps its columns, and surplus values are ignored.
TEST_F(WriteFieldsTest, MismatchedValuesShowAsAsterisks) {
  constexpr Field layout[] = {integerField(5), skipField(1), fixedField(6, 2), skipField(1),
                              textField(3)};
  writer.writeFields(layout, std::vector<FieldValue>{1.5, std::string_view("x"), 7});
  writer.writeFields(layout, std::vector<FieldValue>{12});
  writer.writeFields(layout, std::vector<FieldValue>{12, 0.5f, std::string_view("GLY"), 99, 1.0});
  writer.writeFields(layout, {});
  EXPECT_EQ(fileBytes(), "***** ****** ***\r\n"
                         "   12 ****** ***\r\n"
                         "   12   0.50 GLY\r\n"
                         "***** ****** ***\r\n");
}

// A layout longer than the line buffer on the stack is written whole all the same.
TEST_F(WriteFieldsTest, LongLayoutsAreWrittenInOnePiece) {
  const std::string longText(500, 'x');
  constexpr Field layout[] = {textField(600), skipField(1), integerField(5)};
  writer.writeFields(layout, std::vector<FieldValue>{std::string_view(longText), 42});
  EXPECT_EQ(fileBytes(), std::string(100, ' ') + longText + "    42\r\n");
}

TEST_F(WriteFieldsTest, NoLineWrittenLeavesTheFileEmpty) { EXPECT_EQ(fileBytes(), ""); }

// /dev/full refuses every write with "no space left". It is a device, so the tool would open it
// for reading only as an input; here it stands in for standard output. Windows has no such
// device; the fault tests refuse writes on every system.
#if !defined(_WIN32)
TEST(WriteFieldsDeathTest, RefusedWriteEndsTheRunWithReport38) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) {
          std::_Exit(90);
        }
        FixedFieldWriter writer(streams::consoleOutput);
        writer.writeFields(atomicLayout, std::vector<FieldValue>{1, 0.0872f});
      },
      testing::ExitedWithCode(38),
      "^quaxel: No space left on device\nquaxel: severe \\(38\\): error during write, unit -1, "
      "file CONOUT\\$\n");
}
#endif

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// The shortcut for the reports' Integer fields (a word of digits) against the digit-by-digit
// rules: every value of the reports' five columns and beyond, the powers of ten on both sides,
// negative values and the extremes, in every width either path takes.
TEST(FormatInteger, ShortcutAgreesWithTheRules) {
  std::vector<std::int32_t> values;
  for (std::int32_t value = -1000; value <= 1000000; ++value) {
    values.push_back(value);
  }
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (std::int64_t near : {power - 1, power, power + 1, -power + 1, -power, -power - 1}) {
      values.push_back(static_cast<std::int32_t>(near));
    }
  }
  values.insert(values.end(), {99999999, 100000000, INT32_MAX, INT32_MIN, INT32_MIN + 1});
  int mismatches = 0;
  for (int width = 0; width <= 12; ++width) {
    for (std::int32_t value : values) {
      char fast[16];
      char exact[16];
      std::memset(fast, '?', sizeof fast);
      std::memset(exact, '?', sizeof exact);
      const char* fastEnd = formatIntegerInto(fast, value, width);
      const char* exactEnd = formatIntegerByRulesInto(exact, value, width);
      if ((fastEnd - fast != exactEnd - exact || std::memcmp(fast, exact, sizeof fast) != 0) &&
          ++mismatches <= 10) {
        ADD_FAILURE() << value << " in width " << width << ": '" << std::string(fast, 16)
                      << "' against '" << std::string(exact, 16) << "'";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

} // namespace
} // namespace kavri
