// The same texts read every way a field can be read: by the full rules alone, by the plain
// reading of one word, and in a line read from a file by readFields. The values and outcomes
// must agree to the bit, for the case tables of the rules, for random and edge forms, and for
// whole atom lines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixedcol/FieldCases.h"
#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/PlainNumbers.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"
#include "support/ShownBytes.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

using test::shown;

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// One number text with the decimals of its field, and whether it is a Fixed or Integer text.
struct NumberText {
  std::string text;
  int decimals; // Fixed only
  bool fixed;
};

// What one reading gave: the outcome and the value's bits (an Integer's as they are).
struct Reading {
  bool converts;
  std::uint32_t bits;
  bool operator==(const Reading&) const = default;
};

Reading exactReading(const NumberText& number) {
  if (number.fixed) {
    float value = 777.0f;
    bool converts = convertFixed(number.text, number.decimals, value);
    return {converts, bitsOf(value)};
  }
  std::int32_t value = 777;
  bool converts = convertInteger(number.text, value);
  return {converts, static_cast<std::uint32_t>(value)};
}

// The plain reading of the text with 8 bytes of junk behind it, or false when it declines.
bool plainReading(const NumberText& number, Reading& reading) {
  std::string bytes = number.text + "7,7.7-7E";
  if (number.fixed) {
    float value = 777.0f;
    bool taken = readPlainFixed(bytes.data(), number.text.size(), number.decimals, value);
    reading = {true, bitsOf(value)};
    return taken;
  }
  std::int32_t value = 777;
  bool taken = readPlainInteger(bytes.data(), number.text.size(), value);
  reading = {true, static_cast<std::uint32_t>(value)};
  return taken;
}

// A text that makes one line of a file and no more, and that no comma cuts short.
bool fitsALine(const std::string& text) {
  return !text.empty() && text.find_first_of(",\n") == std::string::npos && text != "\x1A" &&
         text.back() != '\r';
}

// Reads every text as the first field of a line of one file, through readFields, with bytes
// that do not convert after the field; the readings in order.
std::vector<Reading> fileReadings(const std::vector<NumberText>& numbers) {
  test::TempFolder folder;
  std::string bytes;
  for (const NumberText& number : numbers) {
    bytes += number.text + "x.,E\t\r\n";
  }
  folder.write("numbers.txt", bytes);
  openExisting(streams::structure, (folder / "numbers.txt").string());
  FixedFieldReader reader(streams::structure);
  std::vector<Reading> readings;
  for (const NumberText& number : numbers) {
    const int width = static_cast<int>(number.text.size());
    ReadOutcome outcome;
    if (number.fixed) {
      const Field layout[] = {fixedField(width, number.decimals)};
      float value = 777.0f;
      Destination into[] = {value};
      outcome = reader.readFields(layout, into, Guard::Guarded);
      readings.push_back({outcome == ReadOutcome::Ok, bitsOf(value)});
    } else {
      const Field layout[] = {integerField(width)};
      std::int32_t value = 777;
      Destination into[] = {value};
      outcome = reader.readFields(layout, into, Guard::Guarded);
      readings.push_back({outcome == ReadOutcome::Ok, static_cast<std::uint32_t>(value)});
    }
    EXPECT_NE(outcome, ReadOutcome::EndOfFile) << shown(number.text);
    EXPECT_NE(outcome, ReadOutcome::ReadFailure) << shown(number.text);
  }
  closeStream(streams::structure);
  return readings;
}

// Every text by every path; the full rules are the reference.
void expectAllPathsAgree(const std::vector<NumberText>& numbers) {
  std::vector<NumberText> lines;
  for (const NumberText& number : numbers) {
    if (fitsALine(number.text)) {
      lines.push_back(number);
    }
  }
  std::vector<Reading> fromFile = fileReadings(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const NumberText& number = lines[i];
    SCOPED_TRACE(testing::Message()
                 << shown(number.text) << (number.fixed ? " Fixed, " : " Integer")
                 << (number.fixed ? std::to_string(number.decimals) : "")
                 << (number.fixed ? " decimals" : ""));
    Reading exact = exactReading(number);
    EXPECT_EQ(fromFile[i], exact);
    Reading plain{};
    if (plainReading(number, plain)) {
      EXPECT_EQ(plain, exact);
    }
  }
}

TEST(ReadingPaths, AgreeOnTheCaseTables) {
  std::vector<NumberText> numbers;
  for (const test::IntegerCase& c : test::integerCases()) {
    numbers.push_back({c.text, 0, false});
  }
  for (const test::FixedCase& c : test::fixedCases()) {
    for (int decimals : {c.decimals, 0, 1, 3, 7}) {
      numbers.push_back({c.text, decimals, true});
    }
  }
  expectAllPathsAgree(numbers);
}

// Texts near the plain form: blanks, signs, digits and points in every order, now and then a
// byte that breaks the form, in fields of 1 to 10 columns.
TEST(ReadingPaths, AgreeOnRandomTexts) {
  std::mt19937 random(20261222);
  auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  const char rare[] = "+-.eEdD \t\0\x80\xff*x";
  std::vector<NumberText> numbers;
  for (int sample = 0; sample < 60000; ++sample) {
    const int width = 1 + below(10);
    const bool fixed = below(3) != 0;
    const int decimals = fixed ? below(std::min(width, 8)) : 0;
    std::string text;
    if (below(4) != 0) {
      // The plain form itself, or one step beside it: a blank or a sign too many, a point one
      // place off, a digit more than a 32-bit real holds exactly.
      int digits = width - (decimals > 0 ? decimals + 1 : 0);
      int blanks = below(digits + 1);
      text = std::string(static_cast<std::size_t>(blanks), ' ');
      if (below(2) == 0 && blanks < digits) {
        text += '-';
      }
      while (static_cast<int>(text.size()) < width - (decimals > 0 ? decimals + 1 : 0)) {
        text += static_cast<char>('0' + below(10));
      }
      if (decimals > 0) {
        text += '.';
        for (int i = 0; i < decimals; ++i) {
          text += static_cast<char>('0' + below(10));
        }
      }
      if (below(5) == 0) {
        text[static_cast<std::size_t>(below(width))] = rare[below(sizeof rare - 1)];
      }
    } else {
      for (int i = 0; i < width; ++i) {
        text += below(3) == 0 ? rare[below(sizeof rare - 1)] : static_cast<char>('0' + below(10));
      }
    }
    numbers.push_back({text, decimals, fixed});
  }
  // The edges of the plain form's range.
  for (const char* text : {"16777215", "16777216", "16777217", "99999999", "-9999999", "-.000000",
                           ".9999999", "9999999.", "       0", "      -0", "-0000000"}) {
    for (int decimals = 0; decimals < 8; ++decimals) {
      numbers.push_back({text, decimals, true});
    }
    numbers.push_back({text, 0, false});
  }
  expectAllPathsAgree(numbers);
}

// ---------------------------------------------------------------------------------------------
// Whole atom lines: read by readFields from a file, every value as the full rules read the
// columns of its field.

const std::string exampleLine =
    "ATOM     12  CA  GLY A   5      11.104   6.134  -6.504  1.00 23.46           C  ";

// The atom line's values as the rules give them field by field, for a line with no comma in
// its number fields: every field at its nominal columns, blanks beyond the line, the walk
// ending at the first field that does not convert.
std::string referenceReading(const std::string& line, bool& converts) {
  AtomRecord record = clearedAtomRecord();
  const auto into = destinationsOf(record);
  std::string padded = line + std::string(80, ' ');
  std::size_t column = 0;
  std::size_t value = 0;
  converts = true;
  for (const Field& field : atomLineLayout) {
    for (int i = 0; i < field.repeat && converts; ++i) {
      std::string text = padded.substr(column, static_cast<std::size_t>(field.width));
      column += static_cast<std::size_t>(field.width);
      switch (field.kind) {
      case FieldKind::Skip:
        continue;
      case FieldKind::Text:
        std::memcpy(into[value].text(), text.data(), text.size());
        break;
      case FieldKind::Integer:
        converts = convertInteger(text, into[value].integer());
        break;
      case FieldKind::Fixed:
        converts = convertFixed(text, field.decimals, into[value].real());
        break;
      }
      ++value;
    }
  }
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Reads every line from one file by readFields; each reading, as the record's bytes.
std::vector<std::string> readByReader(const std::vector<std::string>& lines,
                                      std::vector<bool>& converts) {
  test::TempFolder folder;
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  folder.write("atoms.pdb", bytes);
  openExisting(streams::structure, (folder / "atoms.pdb").string());
  FixedFieldReader reader(streams::structure);
  std::vector<std::string> readings;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    AtomRecord record = clearedAtomRecord();
    ReadOutcome outcome = reader.readFields(atomLineLayout, destinationsOf(record), Guard::Guarded);
    converts.push_back(outcome == ReadOutcome::Ok);
    readings.emplace_back(reinterpret_cast<const char*>(&record), sizeof record);
  }
  closeStream(streams::structure);
  return readings;
}

void expectLinesReadByTheRules(const std::vector<std::string>& lines) {
  std::vector<bool> converts;
  std::vector<std::string> readings = readByReader(lines, converts);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(shown(lines[i]));
    bool expectedConverts = false;
    std::string expected = referenceReading(lines[i], expectedConverts);
    EXPECT_EQ(converts[i], expectedConverts);
    EXPECT_TRUE(readings[i] == expected);
  }
}

TEST(ReadingPaths, AtomLinesReadAsTheRulesReadEachField) {
  struct Case {
    const char* coordinate; // Fixed 8.3 at columns 31-38
    const char* serial;     // Integer 5 at columns 7-11
  };
  const Case cases[] = {
      {"  11.104", "   12"},    {" -87.250", "  -12"}, {"-999.999", "99999"},
      {"   0.000", "    0"},    {"  -0.000", "   -0"}, {"    .500", "-9999"},
      {"   -.500", "    1"},    {"  +1.500", "  +12"}, {"   11104", "   12"},
      {"  1.2345", "   12"},    {"  11.104", "   +0"}, {"1.5E+2  ", "   12"},
      {"  11104 ", "   12"},    {"  11.104", " 1 2 "}, {"- 11.104", "   12"},
      {"--11.104", "   12"},    {"1-11.104", "   12"}, {"  11.10-", "   12"},
      {"  11..04", "   12"},    {"        ", "   12"}, {"  -     ", "   12"},
      {"  11.104", "    -"},    {"  11.104", "12   "}, {" \x80\x31.104", "   12"},
      {"  11.104", "\xff  12"},
  };
  std::vector<std::string> lines;
  for (const Case& each : cases) {
    std::string line = exampleLine;
    line.replace(30, 8, each.coordinate);
    line.replace(6, 5, each.serial);
    lines.push_back(line);
  }
  expectLinesReadByTheRules(lines);
}

TEST(ReadingPaths, MutatedAtomLinesReadAsTheRulesReadEachField) {
  const char replacements[] = " -+.eEdD0123456789\t\0xA*\x80";
  std::mt19937 random(20240701);
  auto below = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
  std::vector<std::string> lines;
  while (lines.size() < 20000) {
    std::string line = exampleLine;
    for (int changes = below(4); changes > 0; --changes) {
      line[static_cast<std::size_t>(below(80))] =
          replacements[below(static_cast<int>(sizeof replacements) - 1)];
    }
    if (below(8) == 0) {
      line.resize(static_cast<std::size_t>(below(80)));
    } else if (below(8) == 0) {
      line += "  1.5,7";
    }
    if (line == "\x1A" || (!line.empty() && line.back() == '\r')) {
      continue; // the end of the data, or a line end of its own
    }
    lines.push_back(line);
  }
  expectLinesReadByTheRules(lines);
}

} // namespace
} // namespace kavri
