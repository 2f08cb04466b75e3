// The reading of answer lines into values, driven line by line without a console: what each
// answer stores, which answers leave the target alone and which end the run with a report.
#include "run/AnswerSyntax.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ShownBytes.h"

namespace kavri {
namespace {

using Lines = std::vector<std::string>;

struct Fed {
  AnswerResult result;
  std::size_t linesTaken = 0;
};

// Hands the lines over one by one while the answer waits, then the end of the input.
Fed feed(AnswerKind kind, const Lines& lines) {
  AnswerInterpreter interpreter(kind);
  Fed fed;
  for (const std::string& line : lines) {
    if (interpreter.result().outcome != AnswerOutcome::Waiting) {
      break;
    }
    interpreter.takeLine(line);
    ++fed.linesTaken;
  }
  interpreter.takeEndOfInput();
  fed.result = interpreter.result();
  return fed;
}

std::string describe(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += '[' + test::shown(line) + ']';
  }
  return text.size() > 200 ? text.substr(0, 200) + "..." : text;
}

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// ---- Numbers -------------------------------------------------------------------------------

struct NumberCase {
  Lines lines;
  float value; // stored; compared bit for bit, so -0 differs from +0
};

float nextUp(float value) { return std::nextafter(value, std::numeric_limits<float>::infinity()); }

TEST(AskNumberValues, StoreTheNearestSingleValue) {
  const float denormMin = std::numeric_limits<float>::denorm_min();
  const float largest = std::numeric_limits<float>::max();
  const NumberCase cases[] = {
      // The everyday answer forms, each the whole line.
      {{"5"}, 5.0f},
      {{"5."}, 5.0f},
      {{"+5"}, 5.0f},
      {{".5"}, 0.5f},
      {{"05.50"}, 5.5f},
      {{"-2"}, -2.0f},
      {{"1e0"}, 1.0f},
      {{"1D0"}, 1.0f},
      {{"0.1q+1"}, 1.0f},
      {{"10-1"}, 1.0f},
      {{"1.5+2"}, 150.0f},
      {{"3,4"}, 3.0f},
      {{"3/"}, 3.0f},
      {{"3)"}, 3.0f},
      {{"5*2"}, 2.0f},
      // Exponent letters in either case, with and without sign.
      {{"1E0"}, 1.0f},
      {{"1d0"}, 1.0f},
      {{"1Q0"}, 1.0f},
      {{"2.5e-1"}, 0.25f},
      {{"1.0D+2"}, 100.0f},
      {{"25-1"}, 2.5f},
      {{"5.+1"}, 50.0f},
      // A letter with nothing after it adds nothing.
      {{"1e"}, 1.0f},
      {{"1D"}, 1.0f},
      {{".5q"}, 0.5f},
      {{"2E,"}, 2.0f},
      // The number ends at a blank, tab, comma, slash or right parenthesis; the rest goes.
      {{"3 blanks and more words"}, 3.0f},
      {{"3\tx"}, 3.0f},
      {{"3,x"}, 3.0f},
      {{"3/x"}, 3.0f},
      {{"3)x"}, 3.0f},
      {{"0*3"}, 3.0f},
      {{"12*-4.5"}, -4.5f},
      // Spacing before the value, and empty or blank lines before its line.
      {{"  \t 7"}, 7.0f},
      {{"\r7"}, 7.0f},
      {{"", "", "    ", "2"}, 2.0f},
      // Exactly the nearest 32-bit value, ties to even.
      {{"1.00000001"}, 1.0f},
      {{"1.0000001"}, nextUp(1.0f)},
      {{"0.1"}, 0.1f},
      {{"1.000000059604644775390625"}, 1.0f},                 // half-way: to the even 1.0
      {{"1.000000059604644775390626"}, nextUp(1.0f)},         // just above half-way
      {{"1.000000178813934326171875"}, nextUp(nextUp(1.0f))}, // half-way: up to the even one
      // Just above half-way by less than a 64-bit unit: rounding twice would give 1.0.
      {{"1.0000000596046447753906250000000001"}, nextUp(1.0f)},
      {{"1.000000059604644775390625" + std::string(3000, '0') + "1"}, nextUp(1.0f)},
      {{"1" + std::string(50, '0') + "e-50"}, 1.0f},
      {{"0." + std::string(60, '0') + "1e61"}, 1.0f},
      {{"000000000000000000000000000000000000000000000000000012.5"}, 12.5f},
      // The edges of the 32-bit range.
      {{"3.4028235e38"}, largest},
      {{"3.4028235677e38"}, largest},
      {{"-3.4028235677e38"}, -largest},
      {{"1e-45"}, denormMin},
      {{"7.007e-46"}, denormMin},
      {{"1.17549435e-38"}, std::numeric_limits<float>::min()},
      // Too small for the smallest value: zero, with its sign.
      {{"7.006e-46"}, 0.0f},
      {{"1e-46"}, 0.0f},
      {{"-1e-50"}, -0.0f},
      {{"1e-99999999999999999999"}, 0.0f},
      {{"0e999999999999"}, 0.0f},
      {{"-0"}, -0.0f},
      {{"0.000e-5"}, 0.0f},
      // Hexadecimal significands with their P exponent.
      {{"0x1p0"}, 1.0f},
      {{"0X1.8P1"}, 3.0f},
      {{"-0x.8p1"}, -1.0f},
      {{"0x10p-4"}, 1.0f},
      {{"0xA.8p+0"}, 10.5f},
      {{"+0x00ffp0"}, 255.0f},
      {{"0x1.fffffep127"}, largest},
      {{"0x1p-149"}, denormMin},
      {{"0x1p-150"}, 0.0f},             // half the smallest value: to the even zero
      {{"0x1.000002p-150"}, denormMin}, // above half of it
      {{"0x1p-99999999999999"}, 0.0f},
      {{"0x0p99999999999"}, 0.0f},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Number, c.lines);
    ASSERT_EQ(fed.result.outcome, AnswerOutcome::Number)
        << "report " << reportNumber(fed.result.report);
    EXPECT_EQ(bitsOf(fed.result.number), bitsOf(c.value))
        << fed.result.number << " instead of " << c.value;
    EXPECT_EQ(fed.linesTaken, c.lines.size());
  }
}

TEST(AskNumberValues, InfinityAndNotANumberAreStored) {
  struct SpecialCase {
    const char* line;
    bool isNan;
    bool negative;
  };
  const SpecialCase cases[] = {
      {"inf", false, false},        {"INF", false, false},     {"Infinity", false, false},
      {"+INFINITY", false, false},  {"-inf", false, true},     {"-Infinity,", false, true},
      {"nan", true, false},         {"NaN", true, false},      {"nan()", true, false},
      {"NAN(abc_12)", true, false}, {"-nan(0x7)", true, true}, {"nan(x) rest", true, false},
      {"inf)", false, false},       {"3*nan", true, false},
  };
  for (const SpecialCase& c : cases) {
    SCOPED_TRACE(c.line);
    Fed fed = feed(AnswerKind::Number, {c.line});
    ASSERT_EQ(fed.result.outcome, AnswerOutcome::Number)
        << "report " << reportNumber(fed.result.report);
    EXPECT_EQ(std::isnan(fed.result.number), c.isNan);
    EXPECT_EQ(std::isinf(fed.result.number), !c.isNan);
    EXPECT_EQ(std::signbit(fed.result.number), c.negative);
  }
}

TEST(AskNumberValues, NullValuesAndSlashesLeaveTheTargetUnchanged) {
  const Lines cases[] = {
      {","},     {"/"},    {"  ,5"},        {" / 5"}, {"5*"},         {"5* 7"},
      {"5*\t7"}, {"5*,7"}, {"", "\t", ","}, {"12*"},  {",'unclosed"},
  };
  for (const Lines& lines : cases) {
    SCOPED_TRACE(describe(lines));
    Fed fed = feed(AnswerKind::Number, lines);
    EXPECT_EQ(fed.result.outcome, AnswerOutcome::Unchanged);
    EXPECT_EQ(fed.linesTaken, lines.size());
    float target = 7.5f;
    applyAnswer(fed.result, target);
    EXPECT_EQ(target, 7.5f);
  }
}

struct ReportCase {
  Lines lines;
  int report;
};

TEST(AskNumberValues, AnswersThatAreNoNumberEndTheRun) {
  const ReportCase cases[] = {
      // The everyday mistakes.
      {{"1x"}, 59},
      {{"2;"}, 59},
      {{"1.2.3"}, 59},
      {{"abc"}, 59},
      {{"y"}, 59},
      {{"+"}, 59},
      {{"."}, 59},
      {{"e5"}, 59},
      {{"--1"}, 59},
      {{"1e+"}, 59},
      {{"t"}, 64},
      {{"False"}, 64},
      {{".true."}, 64},
      {{"'1'"}, 64},
      // Only part of a number, or a character outside the list after it.
      {{"-"}, 59},
      {{"+."}, 59},
      {{"1+"}, 59},
      {{"1e-"}, 59},
      {{"1e5x"}, 59},
      {{"1.5*2"}, 59}, // a star follows only a plain repeat count
      {{"+5*2"}, 59},
      {{"5*5*2"}, 59},
      {{"5*/"}, 59},
      {{"5**"}, 59},
      {{"3;4"}, 59},
      {{std::string("3\0", 2)}, 59},
      {{"3\r x"}, 59},
      // A parenthesised pair is not read as a number.
      {{"(1,2)"}, 59},
      {{"(1.0, 2.0)"}, 59},
      {{")"}, 59},
      // Forms near infinity, not-a-number and hexadecimal that are incomplete.
      {{"i"}, 59},
      {{"infin"}, 59},
      {{"infinityx"}, 59},
      {{"inf*2"}, 59},
      {{"nanx"}, 59},
      {{"nan("}, 59},
      {{"nan(ab"}, 59},
      {{"nan(a b)"}, 59},
      {{"nan(a,b)"}, 59},
      {{"0x"}, 59},
      {{"0x1"}, 59},
      {{"0x1.8"}, 59},
      {{"0xp1"}, 59},
      {{"0x.p1"}, 59},
      {{"0x1p"}, 59},
      {{"0x1p+"}, 59},
      {{"0x1g"}, 59},
      {{"0x1p1x"}, 59},
      // Logical values and quoted values are not converted.
      {{"T"}, 64},
      {{"f"}, 64},
      {{"F"}, 64},
      {{"True"}, 64},
      {{".F"}, 64},
      {{".t5"}, 64},
      {{"fred"}, 64},
      {{"5*t"}, 64},
      {{"\"2\""}, 64},
      {{"5*'1'"}, 64},
      {{"'1", "2'"}, 64},
      {{"'" + std::string(2049, '1') + "'"}, 64},
      {{"+t"}, 59}, // the sign comes first: no logical value, no number either
      // Beyond the largest 32-bit value.
      {{"3.4028235678e38"}, 64},
      {{"-3.4028235678e38"}, 64},
      {{"1e39"}, 64},
      {{"-1e39"}, 64},
      {{"1e99999999999999999999"}, 64},
      {{"0x1p128"}, 64},
      {{"0x1.ffffffp127"}, 64},
      {{"0x1p99999999999999"}, 64},
      // The end of the input before any value, and inside a quoted value.
      {{}, 24},
      {{"", "   ", "\t"}, 24},
      {{"'1"}, 59},
      {{"'" + std::string(2050, '1') + "'"}, 59},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Number, c.lines);
    EXPECT_EQ(fed.result.outcome, AnswerOutcome::Fatal);
    EXPECT_EQ(reportNumber(fed.result.report), c.report);
    float target = 7.5f;
    applyAnswer(fed.result, target);
    EXPECT_EQ(target, 7.5f);
  }
}

// The conversion must not depend on the user's decimal separator.
TEST(AskNumberValues, IgnoreTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  std::string saved = previous != nullptr ? previous : "C";
  bool found = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      found = true;
      break;
    }
  }
  if (!found) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  Fed point = feed(AnswerKind::Number, {"1.5"});
  Fed comma = feed(AnswerKind::Number, {"1,5"});
  std::setlocale(LC_ALL, saved.c_str());
  ASSERT_EQ(point.result.outcome, AnswerOutcome::Number);
  EXPECT_EQ(point.result.number, 1.5f);
  ASSERT_EQ(comma.result.outcome, AnswerOutcome::Number);
  EXPECT_EQ(comma.result.number, 1.0f);
}

// ---- Text ----------------------------------------------------------------------------------

struct TextCase {
  Lines lines;
  std::string text;
  std::size_t linesTaken;
};

TEST(AskTextValues, ReadQuotedAndUnquotedValues) {
  const TextCase cases[] = {
      // Quoted: blanks, commas and slashes inside, doubled quotes, the other kind ordinary.
      {{"'C:\\My Data\\x.pdb'"}, "C:\\My Data\\x.pdb", 1},
      {{"'it''s.pdb'"}, "it's.pdb", 1},
      {{"\"say \"\"hi\"\" 'x'\""}, "say \"hi\" 'x'", 1},
      {{"'a,b/c d'"}, "a,b/c d", 1},
      {{"'  both ends  '"}, "  both ends  ", 1},
      {{"''"}, "", 1},
      {{"''''"}, "'", 1},
      {{"\"\""}, "", 1},
      // Whatever follows the closing quote goes with the rest of the line.
      {{"'x.pdb' and more"}, "x.pdb", 1},
      {{"'x.pdb'junk"}, "x.pdb", 1},
      // A quoted value goes on at the start of the next line; the break adds nothing.
      {{"'abc", "def'"}, "abcdef", 2},
      {{"'abc", "", "  def' rest", "next"}, "abc  def", 3},
      {{"'ab ", " cd'"}, "ab  cd", 2},
      {{"'it'", "'s'"}, "it", 1}, // a quote at the end of a line closes the value
      // Unquoted: up to a blank, tab, comma, slash or NUL.
      {{"C:\\My Data\\x.pdb"}, "C:\\My", 1},
      {{"D:/data/x.pdb"}, "D:", 1},
      {{"a'b"}, "a'b", 1},
      {{"yes"}, "yes", 1},
      {{"a\tb"}, "a", 1},
      {{"a,b"}, "a", 1},
      {{std::string("a\0b", 3)}, "a", 1},
      {{"C:\\x:y.(1)\"z\"*"}, "C:\\x:y.(1)\"z\"*", 1},
      {{"12abc"}, "12abc", 1},
      {{"3x*y"}, "3x*y", 1},
      {{"\x1A"
        "x"},
       "\x1A"
       "x",
       1},
      {{std::string("\0a", 2)}, "", 1}, // a NUL ends the value before its first byte
      // A repeat count goes with its star; after it the value is text, whatever comes first.
      {{"3*x.pdb"}, "x.pdb", 1},
      {{"3*'a b'"}, "a b", 1},
      {{"3*/x"}, "/x", 1},
      // Spacing and empty lines before the value.
      {{"", "  ", "\t\r", "  name.pdb  other"}, "name.pdb", 4},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Text, c.lines);
    ASSERT_EQ(fed.result.outcome, AnswerOutcome::Text)
        << "report " << reportNumber(fed.result.report);
    EXPECT_EQ(fed.result.text, c.text);
    EXPECT_EQ(fed.linesTaken, c.linesTaken);
  }
}

TEST(AskTextValues, NullValuesAndSlashesLeaveTheTargetUnchanged) {
  const Lines cases[] = {{","}, {"/"}, {" , x"}, {"/x.pdb"}, {"3*"}, {"3* x"}, {"3*,x"}, {"", ","}};
  for (const Lines& lines : cases) {
    SCOPED_TRACE(describe(lines));
    Fed fed = feed(AnswerKind::Text, lines);
    EXPECT_EQ(fed.result.outcome, AnswerOutcome::Unchanged);
    TypedName word{};
    applyAnswer(fed.result, word);
    EXPECT_EQ(word, TypedName{}) << "still 80 NUL bytes";
    char letter = 'q';
    applyAnswer(fed.result, letter);
    EXPECT_EQ(letter, 'q');
  }
}

// The byte that ended an unquoted value, when more than spacing follows it on the line: the
// dialogue's note that a typed name was read only in part.
TEST(AskTextValues, TheByteThatEndedAValueBeforeMore) {
  struct EndedCase {
    Lines lines;
    AnswerOutcome outcome;
    char endedAt;
  };
  const EndedCase cases[] = {
      {{"My Data\\1hpv.pdb"}, AnswerOutcome::Text, ' '},
      {{"  C:\\My Data\\x.pdb  "}, AnswerOutcome::Text, ' '},
      {{"a\tb"}, AnswerOutcome::Text, '\t'},
      {{"a,b"}, AnswerOutcome::Text, ','},
      {{"data/1hpv.pdb"}, AnswerOutcome::Text, '/'},
      {{"3*x y"}, AnswerOutcome::Text, ' '},
      {{"a /"}, AnswerOutcome::Text, ' '},
      {{"/home/x.pdb"}, AnswerOutcome::Unchanged, '/'},
      {{" ,x"}, AnswerOutcome::Unchanged, ','},
      // Nothing but spacing after it, or a value that is whole: NUL.
      {{"x.pdb"}, AnswerOutcome::Text, '\0'},
      {{"x.pdb  \t "}, AnswerOutcome::Text, '\0'},
      {{"x.pdb/"}, AnswerOutcome::Text, '\0'},
      {{"x.pdb, \t"}, AnswerOutcome::Text, '\0'},
      {{std::string("a\0b", 3)}, AnswerOutcome::Text, '\0'},
      {{"'My Data' x"}, AnswerOutcome::Text, '\0'},
      {{"'My", "Data' x"}, AnswerOutcome::Text, '\0'},
      {{"/"}, AnswerOutcome::Unchanged, '\0'},
      {{"3* x"}, AnswerOutcome::Unchanged, '\0'},
  };
  for (const EndedCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Text, c.lines);
    EXPECT_EQ(fed.result.outcome, c.outcome);
    EXPECT_EQ(fed.result.endedAt, c.endedAt);
  }
}

TEST(AskTextValues, LongValuesAndTheEndOfInputEndTheRun) {
  const ReportCase cases[] = {
      {{std::string(2050, 'a')}, 59},
      {{"'" + std::string(2050, 'a') + "'"}, 59},
      {{"'" + std::string(1000, 'a'), std::string(1050, 'b') + "'"}, 59},
      {{"3*" + std::string(2050, 'a')}, 59},
      {{"'" + std::string(2048, 'a') + "''''"}, 59}, // the doubled quotes count once each
      {{"'abc"}, 59},
      {{"'abc", "", "def"}, 59},
      {{}, 24},
      {{"", " ", "\t"}, 24},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Text, c.lines);
    EXPECT_EQ(fed.result.outcome, AnswerOutcome::Fatal);
    EXPECT_EQ(reportNumber(fed.result.report), c.report);
    TypedName word{};
    applyAnswer(fed.result, word);
    EXPECT_EQ(word, TypedName{});
  }
}

TEST(AskTextValues, ValuesOfExactly2049CharactersAreRead) {
  const TextCase cases[] = {
      {{std::string(2049, 'a')}, std::string(2049, 'a'), 1},
      {{"'" + std::string(2049, 'a') + "'"}, std::string(2049, 'a'), 1},
      {{"'" + std::string(1000, 'a'), std::string(1049, 'b') + "'"},
       std::string(1000, 'a') + std::string(1049, 'b'),
       2},
      {{"'" + std::string(2047, 'a') + "'''"}, std::string(2047, 'a') + "'", 1},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(describe(c.lines));
    Fed fed = feed(AnswerKind::Text, c.lines);
    ASSERT_EQ(fed.result.outcome, AnswerOutcome::Text)
        << "report " << reportNumber(fed.result.report);
    EXPECT_EQ(fed.result.text, c.text);
  }
}

TEST(AskTextValues, LinesAfterTheValueAreNotTaken) {
  AnswerInterpreter interpreter(AnswerKind::Text);
  interpreter.takeLine("first");
  interpreter.takeLine("second");
  interpreter.takeEndOfInput();
  EXPECT_EQ(interpreter.result().outcome, AnswerOutcome::Text);
  EXPECT_EQ(interpreter.result().text, "first");
}

// ---- Storing -------------------------------------------------------------------------------

std::string wordOf(const TypedName& name) { return {name.data(), name.size()}; }

TEST(StoreWord, KeepsTheLeftmost80BytesBlankFilled) {
  struct WordCase {
    std::string line;
    std::string stored;
  };
  const std::string hundred = "p" + std::string(95, 'x') + ".pdb";
  const WordCase cases[] = {
      {"x.pdb", "x.pdb" + std::string(75, ' ')},
      {"C:\\My Data\\x.pdb", "C:\\My" + std::string(75, ' ')},
      {"'C:\\My Data\\x.pdb'", "C:\\My Data\\x.pdb" + std::string(64, ' ')},
      {hundred, hundred.substr(0, 80)},
      {"'" + std::string(80, 'z') + "'", std::string(80, 'z')},
      {"''", std::string(80, ' ')},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.line);
    TypedName word{};
    word.fill('#');
    applyAnswer(feed(AnswerKind::Text, {c.line}).result, word);
    EXPECT_EQ(wordOf(word), c.stored);
  }
}

TEST(StoreLetter, KeepsTheFirstByteOrABlank) {
  struct LetterCase {
    std::string line;
    char stored;
  };
  const LetterCase cases[] = {
      {"yes", 'y'}, {"'N'", 'N'}, {"''", ' '}, {"Y", 'Y'}, {"\"no\"", 'n'}, {"2*n", 'n'},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(c.line);
    char letter = '\0';
    applyAnswer(feed(AnswerKind::Text, {c.line}).result, letter);
    EXPECT_EQ(letter, c.stored);
  }
}

} // namespace
} // namespace kavri
