// The line stream and the field walk: line ends, Ctrl+Z, the comma rule, conversion errors, and
// one reading expectation over every way of reading a line, on real files in a temporary folder.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixedcol/FieldConversion.h"
#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"
#include "support/ShownBytes.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

using namespace std::string_literals;

using test::shown;

// Comparing bits tells -0.0 from 0.0, which == takes as equal.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// The structure stream opened on a file of given bytes, closed again after each test.
class ReaderFileTest : public testing::Test {
protected:
  // The stream outlives the fixture, while folder_ is destroyed after TearDown, so the file in it
  // has to be closed here.
  void TearDown() override { closeStream(streams::structure); }

  void openWith(const std::string& bytes) {
    // A test may call this once per case with the same path, so the stream lets go of the old file
    // before it is written again.
    closeStream(streams::structure);
    folder_.write("input.pdb", bytes);
    openExisting(streams::structure, (folder_ / "input.pdb").string());
  }

  test::TempFolder folder_;
};

// One line as a Text field wide enough for every line of the test; blanks pad it.
class LineReading {
public:
  // The width serves both the field and its buffer, so a read fills text_ exactly and leaves no
  // byte of an earlier line behind.
  explicit LineReading(std::size_t width)
      : layout_{textField(static_cast<int>(width))}, text_(width, '\0') {}

  ReadOutcome read(FixedFieldReader& reader, Guard guard) {
    Destination into[] = {text_.data()};
    return reader.readFields(layout_, into, guard);
  }

  // The line must not be longer than the width, or the unsigned difference wraps round to a huge
  // count. With width 8, "A" becomes A and seven blanks.
  std::string padded(const std::string& line) const {
    return line + std::string(text_.size() - line.size(), ' ');
  }

  const std::string& text() const { return text_; }

private:
  Field layout_[1];
  std::string text_;
};

// The lines are those delivered before the end of the data: an empty list means that the first
// read already meets the end, while a list of one empty text means one blank line.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(ReaderFileTest, CutsLinesByTheLineEndRules) {
  // An LF ends a line and takes one CR just before it along, so "A\r\r\n" keeps one CR. The last
  // line loses a closing CR even without an LF. A line that is Ctrl+Z alone once its end is cut
  // off finishes the data; "\x1A\r\r\n" leaves Ctrl+Z and a CR, which is an ordinary line.
  const LineCase cases[] = {
      {"empty file", "", {}},
      {"one LF", "\n", {""}},
      {"one CR LF", "\r\n", {""}},
      {"one CR", "\r", {""}},
      {"blank lines", "\n\n", {"", ""}},
      {"LF endings", "A\nBB\n", {"A", "BB"}},
      {"CR LF endings", "A\r\nBB\r\n", {"A", "BB"}},
      {"last line without LF", "A\nBB", {"A", "BB"}},
      {"last line ending in CR", "A\r\nBB\r", {"A", "BB"}},
      {"two CRs keep one", "A\r\r\nB\n", {"A\r", "B"}},
      {"CR alone is data", "A\rB\rC\r\n", {"A\rB\rC"}},
      {"NUL bytes are data", "A\0B\n\0\n"s, {"A\0B"s, "\0"s}},
      {"Ctrl+Z inside lines is data",
       "A\x1A\n\x1A"
       "B\n",
       {"A\x1A", "\x1A"
                 "B"}},
      {"Ctrl+Z line ends the data", "A\n\x1A\nB\n", {"A"}},
      {"Ctrl+Z line with CR LF", "A\r\n\x1A\r\nB\r\n", {"A"}},
      {"Ctrl+Z as the last byte", "A\n\x1A", {"A"}},
      {"Ctrl+Z with two CRs is data", "\x1A\r\r\n", {"\x1A\r"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    openWith(c.bytes);
    FixedFieldReader reader(streams::structure);
    LineReading reading(8);
    for (const std::string& line : c.lines) {
      ASSERT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::Ok);
      EXPECT_EQ(reading.text(), reading.padded(line)) << shown(reading.text());
    }
    // Shows that no line is left over: no empty line after the last LF, and nothing from behind a
    // Ctrl+Z line.
    EXPECT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::EndOfFile);
  }
}

TEST_F(ReaderFileTest, EndOfFileTouchesNoDestinationAndComesAgain) {
  openWith("A\n");
  FixedFieldReader reader(streams::structure);
  LineReading reading(4);
  ASSERT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::Ok);
  std::string before = reading.text();
  EXPECT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::EndOfFile);
  // The second read at the end must answer as the first did, and the text of the last good read
  // has to survive both.
  EXPECT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::EndOfFile);
  EXPECT_EQ(reading.text(), before);
}

TEST_F(ReaderFileTest, ControlZLineIsConsumed) {
  openWith("A\r\n\x1A\r\nB\r\n");
  FixedFieldReader reader(streams::structure);
  LineReading reading(2);
  ASSERT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::Ok);
  EXPECT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::EndOfFile);
  EXPECT_EQ(reading.text(), "A ");
  // The end reported before this read used up the Ctrl+Z line and no more, so reading on delivers
  // the line behind it. At the true end of a file the same answer comes again instead.
  ASSERT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::Ok);
  EXPECT_EQ(reading.text(), "B ");
  reader.rewind();
  ASSERT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::Ok);
  EXPECT_EQ(reading.text(), "A ");
}

TEST_F(ReaderFileTest, ConversionErrorConsumesTheLine) {
  openWith("  1.0  abc  3.0\n  4.0  5.0  6.0\n");
  FixedFieldReader reader(streams::structure);
  const Field layout[] = {repeated(3, fixedField(5, 1))};
  float values[3] = {-1.0f, -1.0f, -1.0f};
  Destination into[] = {values[0], values[1], values[2]};
  // The three fields hold "  1.0", "  abc" and "  3.0". The first is stored, the failing one is
  // set to 0, and the third keeps its -1 because the walk stops at the error.
  EXPECT_EQ(reader.readFields(layout, into, Guard::Guarded), ReadOutcome::ConversionError);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(bitsOf(values[1]), bitsOf(0.0f));
  EXPECT_EQ(values[2], -1.0f);
  // The next read starts at the second line although the third field of the first was never
  // converted: a line is used up whole, whatever the outcome.
  ASSERT_EQ(reader.readFields(layout, into, Guard::Guarded), ReadOutcome::Ok);
  EXPECT_EQ(values[0], 4.0f);
  EXPECT_EQ(values[2], 6.0f);
  reader.stepBack();
  // Marked again so that the 5.0 below can only come from the read after stepBack, not from the
  // one before it.
  values[1] = -1.0f;
  ASSERT_EQ(reader.readFields(layout, into, Guard::Guarded), ReadOutcome::Ok);
  EXPECT_EQ(values[1], 5.0f);
}

// One expectation, every way of reading: guarded and unguarded, LF and CR LF, the last line with
// and without its end, straight through, again after rewind, and each line twice by stepBack.
TEST_F(ReaderFileTest, EveryReadingPathDeliversTheSameLines) {
  // No line is a Ctrl+Z alone, which would end the data early, and the last one is not empty, so
  // it still counts as a line when its end is taken off.
  const std::vector<std::string> lines = {
      "ATOM      1  N   GLY A   1      11.104   6.134  -6.504  1.00 23.46           N",
      "",
      "HETATM 1234  O   HOH W 901      -1.000  99.999 -99.999  0.50  5.00           O  ",
      "x\0y\x1A"s,
      "a\rb",
      std::string(FixedFieldReader::blockSize + 100, 'L') + "end", // longer than one block
      "@    last",
  };
  // The longest line has blockSize + 103 bytes, so every line fits and padded keeps its
  // precondition.
  std::size_t width = FixedFieldReader::blockSize + 200;
  enum class Route { Straight, AfterRewind, StepBack };
  for (const char* ending : {"\n", "\r\n"}) {
    for (bool lastLineEnded : {true, false}) {
      std::string bytes;
      for (const std::string& line : lines) {
        bytes += line + ending;
      }
      if (!lastLineEnded) {
        // Takes off the last line's end only, one byte for LF or two for CR LF; the ends between
        // the lines stay.
        bytes.resize(bytes.size() - std::string(ending).size());
      }
      openWith(bytes);
      for (Guard guard : {Guard::Guarded, Guard::Unguarded}) {
        for (Route route : {Route::Straight, Route::AfterRewind, Route::StepBack}) {
          SCOPED_TRACE(testing::Message()
                       << (ending[0] == '\r' ? "CR LF" : "LF")
                       << (lastLineEnded ? ", last line ended" : ", last line open")
                       << (guard == Guard::Guarded ? ", guarded" : ", unguarded") << ", route "
                       << static_cast<int>(route));
          FixedFieldReader reader(streams::structure);
          LineReading reading(width);
          if (route == Route::AfterRewind) {
            // Runs into the end of the file on purpose, so that rewind has to undo the end as well
            // as the position. The loop needs no body, as the read in its condition moves on by
            // itself.
            while (reading.read(reader, Guard::Guarded) == ReadOutcome::Ok) {
            }
            reader.rewind();
          }
          for (const std::string& line : lines) {
            ASSERT_EQ(reading.read(reader, guard), ReadOutcome::Ok);
            EXPECT_TRUE(reading.text() == reading.padded(line)) << shown(reading.text());
            // Each line is read a second time before the next one. For the line longer than a
            // block this means going back over more than one block of text.
            if (route == Route::StepBack) {
              reader.stepBack();
              ASSERT_EQ(reading.read(reader, guard), ReadOutcome::Ok);
              EXPECT_TRUE(reading.text() == reading.padded(line)) << shown(reading.text());
            }
          }
          // Only reads that are sure to find a line use the guard under test; the one that meets
          // the end is guarded in every run.
          EXPECT_EQ(reading.read(reader, Guard::Guarded), ReadOutcome::EndOfFile);
          reader.rewind(); // the next reader starts at the first line
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The field walk over a line in memory.

template <std::size_t n> std::string textOf(const char (&field)[n]) { return {field, n}; }
// For the fields that are a single char, such as chain; the braces make a text of that one
// character.
std::string textOf(char field) { return {field}; }

// A record whose every byte shows whether the walk reached it: '?' texts, -1 and -1.0 numbers.
AtomRecord markedRecord() {
  AtomRecord record;
  std::memset(&record, '?', sizeof record);
  // The fill alone would leave 0x3F3F3F3F in each number. The tests on this record expect no -1
  // anywhere, so one that is left over shows a field the walk did not reach.
  record.serial = record.residueNumber = -1;
  record.x = record.y = record.z = record.occupancy = record.bFactor = -1.0f;
  return record;
}

// The worked example of the atom-line layout.
const std::string atomLine =
    "ATOM     12  CA  GLY A   5      11.104   6.134  -6.504  1.00 23.46           C  ";

TEST(ConvertFields, ReadsTheAtomLine) {
  // The expectations below rest on exact columns, so a line edited to another length fails here
  // first.
  ASSERT_EQ(atomLine.size(), 80u);
  AtomRecord slot = markedRecord();
  auto into = destinationsOf(slot);
  ASSERT_EQ(convertFields(atomLine, atomLineLayout, into), ReadOutcome::Ok);
  EXPECT_EQ(textOf(slot.recordName), "ATOM  ");
  EXPECT_EQ(slot.serial, 12);
  // Texts are copied column for column and not trimmed: both blanks around CA belong to the value.
  EXPECT_EQ(textOf(slot.atomName), " CA ");
  EXPECT_EQ(textOf(slot.alternateLocation), " ");
  EXPECT_EQ(textOf(slot.residueName), "GLY");
  EXPECT_EQ(textOf(slot.chain), "A");
  EXPECT_EQ(slot.residueNumber, 5);
  EXPECT_EQ(textOf(slot.insertionCode), " ");
  EXPECT_EQ(slot.x, 11.104f);
  EXPECT_EQ(slot.y, 6.134f);
  EXPECT_EQ(slot.z, -6.504f);
  EXPECT_EQ(slot.occupancy, 1.0f);
  EXPECT_EQ(slot.bFactor, 23.46f);
  EXPECT_EQ(textOf(slot.segment), "    ");
  EXPECT_EQ(textOf(slot.element), " C");
  EXPECT_EQ(textOf(slot.charge), "  ");
}

TEST(ConvertFields, ColumnsBeyondTheLineReadAsBlanks) {
  {
    SCOPED_TRACE("cut after column 66");
    AtomRecord slot = markedRecord();
    auto into = destinationsOf(slot);
    // The B-factor stands in columns 61-66 and is still whole. The texts behind it must be filled
    // with blanks, not left with their '?' marks.
    ASSERT_EQ(convertFields(atomLine.substr(0, 66), atomLineLayout, into), ReadOutcome::Ok);
    EXPECT_EQ(slot.bFactor, 23.46f);
    EXPECT_EQ(textOf(slot.segment), "    ");
    EXPECT_EQ(textOf(slot.element), "  ");
    EXPECT_EQ(textOf(slot.charge), "  ");
  }
  {
    SCOPED_TRACE("cut inside the B-factor");
    AtomRecord slot = markedRecord();
    auto into = destinationsOf(slot);
    ASSERT_EQ(convertFields(atomLine.substr(0, 64), atomLineLayout, into), ReadOutcome::Ok);
    EXPECT_EQ(slot.bFactor, 23.0f); // " 23." and two blanks
    ASSERT_EQ(convertFields(atomLine.substr(0, 63), atomLineLayout, into), ReadOutcome::Ok);
    EXPECT_EQ(slot.bFactor, 0.23f); // " 23" without its point takes the two implied decimals
  }
  {
    SCOPED_TRACE("record name only");
    AtomRecord slot = markedRecord();
    auto into = destinationsOf(slot);
    ASSERT_EQ(convertFields("ATOM", atomLineLayout, into), ReadOutcome::Ok);
    EXPECT_EQ(textOf(slot.recordName), "ATOM  ");
    EXPECT_EQ(slot.serial, 0);
    EXPECT_EQ(textOf(slot.residueName), "   ");
    EXPECT_EQ(slot.residueNumber, 0);
    // The bits show that a number field without any column in the line gives plus zero, not minus
    // zero.
    EXPECT_EQ(bitsOf(slot.x), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(slot.bFactor), bitsOf(0.0f));
    EXPECT_EQ(textOf(slot.charge), "  ");
  }
  {
    SCOPED_TRACE("empty line");
    char text[1] = {'?'};
    Destination into[] = {text};
    const Field layout[] = {textField(1)};
    ASSERT_EQ(convertFields("", layout, into), ReadOutcome::Ok);
    EXPECT_EQ(text[0], ' ');
  }
}

// Skip fields have no part in expected. A value that the walk never reached appears as its
// starting mark, '?' for each column of a text and -1 for a number.
struct WalkCase {
  const char* name;
  std::string line;
  std::vector<Field> layout;
  std::string expected; // every value of the walk, as "|"-separated texts
};

// Reads the line into texts, integers and reals by kind and renders them for comparison.
std::string walkRendered(const WalkCase& c, ReadOutcome& outcome) {
  // One list for each kind, with one entry for every repeat. All entries start with a mark, so the
  // rendered text also tells which destinations were left alone.
  std::vector<std::string> texts;
  std::vector<std::int32_t> integers;
  std::vector<float> reals;
  for (const Field& field : c.layout) {
    for (int i = 0; i < field.repeat; ++i) {
      if (field.kind == FieldKind::Text) {
        texts.emplace_back(static_cast<std::size_t>(field.width), '?');
      } else if (field.kind == FieldKind::Integer) {
        integers.push_back(-1);
      } else if (field.kind == FieldKind::Fixed) {
        reals.push_back(-1.0f);
      }
    }
  }
  // A second pass, begun only when the three lists have their full size: a destination refers to
  // an element in place, and a list that still grew could move its elements away from under it.
  std::vector<Destination> into;
  std::size_t t = 0, n = 0, r = 0;
  for (const Field& field : c.layout) {
    for (int i = 0; i < field.repeat; ++i) {
      if (field.kind == FieldKind::Text) {
        into.emplace_back(texts[t++].data());
      } else if (field.kind == FieldKind::Integer) {
        into.emplace_back(integers[n++]);
      } else if (field.kind == FieldKind::Fixed) {
        into.emplace_back(reals[r++]);
      }
    }
  }
  outcome = convertFields(c.line, c.layout, into);
  std::string rendered;
  // The counters start again because rendering goes through the layout in the same order as the
  // filling did, taking the next entry of the field's kind each time.
  t = n = r = 0;
  for (const Field& field : c.layout) {
    for (int i = 0; i < field.repeat; ++i) {
      // Left out before the separator is added, so a skip gives no empty part between two bars.
      if (field.kind == FieldKind::Skip) {
        continue;
      }
      if (!rendered.empty()) {
        rendered += "|";
      }
      if (field.kind == FieldKind::Text) {
        rendered += texts[t++];
      } else if (field.kind == FieldKind::Integer) {
        rendered += std::to_string(integers[n++]);
      } else {
        char number[32];
        // %g keeps six significant digits, so 123456789.5 appears as 1.23457e+08, and an untouched
        // -1.0f as -1, just like an integer.
        std::snprintf(number, sizeof number, "%g", static_cast<double>(reals[r++]));
        rendered += number;
      }
    }
  }
  return rendered;
}

TEST(ConvertFields, NumberFieldsEndEarlyAtAComma) {
  // A comma inside a number field ends it, and the next field starts just behind the comma instead
  // of at its usual column. In "ATOM  12,34ABCDEFG" the integer covers columns 7-11 but ends at
  // the comma in column 9, so the text takes "34AB" from column 10. In "12345,6" the first field
  // is full before the comma, which then stands first in the next field and leaves it empty, read
  // as 0.
  const WalkCase cases[] = {
      {"integer at columns 7-11: the next field starts at column 10",
       "ATOM  12,34ABCDEFG",
       {textField(6), integerField(5), textField(4)},
       "ATOM  |12|34AB"},
      {"a comma in the first column gives an empty text",
       ",5   X",
       {integerField(5), textField(2)},
       "0|5 "},
      {"fixed fields one after the other",
       "1.5,2.5,     3.5",
       {repeated(3, fixedField(8, 3))},
       "1.5|2.5|3.5"},
      {"implied decimals before the comma", "150,7", {fixedField(6, 2), integerField(1)}, "1.5|7"},
      {"a comma near the end of the line",
       "xx12,",
       {skipField(2), integerField(5), textField(2)},
       "12|  "},
      {"a comma in a wide field",
       "123456789.5,1",
       {fixedField(14, 1), integerField(3)},
       "1.23457e+08|1"},
      {"a comma in the last column of the field",
       "1234,56",
       {integerField(5), integerField(2)},
       "1234|56"},
      {"a comma just after the field ends the next one at once",
       "12345,6",
       {integerField(5), integerField(2)},
       "12345|0"},
      {"text fields keep their commas", "a,b,c", {textField(3), textField(2)}, "a,b|,c"},
      {"skip fields pass commas unseen", ",,,42", {skipField(3), integerField(2)}, "42"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome outcome;
    // This call also fills in outcome, so it has to come before the check of it.
    EXPECT_EQ(walkRendered(c, outcome), c.expected);
    EXPECT_EQ(outcome, ReadOutcome::Ok);
  }
}

TEST(ConvertFields, ConversionErrorStopsTheWalk) {
  // The field that fails still gets a value: 0 for text that does not convert, infinity with the
  // sign of the number for an overflow. Everything after it keeps its mark, as in "1.5|0|-1",
  // where the good 3.500 is never read.
  const WalkCase cases[] = {
      {"second of three Fixed 8.3 fails",
       "   1.500  1.2.3   3.500",
       {repeated(3, fixedField(8, 3))},
       "1.5|0|-1"},
      {"second of three Fixed 8.3 overflows",
       "   1.500  1.0E39   3.500",
       {repeated(3, fixedField(8, 3))},
       "1.5|inf|-1"},
      {"a negative overflow keeps its sign",
       " -1.0E39",
       {fixedField(8, 3), integerField(2)},
       "-inf|-1"},
      {"asterisks in the serial",
       "ATOM  ***** N",
       {textField(6), integerField(5), textField(2)},
       "ATOM  |0|??"},
      {"a tab in an integer", "\t1", {integerField(2), textField(1)}, "0|?"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome outcome;
    EXPECT_EQ(walkRendered(c, outcome), c.expected);
    EXPECT_EQ(outcome, ReadOutcome::ConversionError);
  }
}

TEST(ConvertFields, SkipsAndTrailingColumnsAreNotLookedAt) {
  // In the first case the skip passes five bytes, a tab and a NUL among them, and the integer
  // reads the 7 in the sixth. In the second the skip ends at column 12 of a line of two, so the
  // Fixed field finds only blanks and gives 0. In the third the walk ends after column 2.
  const WalkCase cases[] = {
      {"skip over bytes that would not convert", "\t*x\0 7"s, {skipField(5), integerField(1)}, "7"},
      {"skip past the end of the line",
       "12",
       {integerField(2), skipField(10), fixedField(6, 2)},
       "12|0"},
      {"columns after the last field", "12 garbage ** 1.2.3", {integerField(2)}, "12"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome outcome;
    EXPECT_EQ(walkRendered(c, outcome), c.expected);
    EXPECT_EQ(outcome, ReadOutcome::Ok);
  }
}

// A field reads alike whether more of the line follows it (one word load) or the line ends with
// it, and alike to its text converted alone.
TEST(ConvertFields, FieldTextReadsAlikeWhereverItStands) {
  const char* const texts[] = {"  11.104", " -87.250", "  1.00",   "   150", " -0.00", "  1234",
                               "1.5E+2",   "  -inf",   "1 2.5",    "1.5-3",  "      ", " 1.2.3",
                               "****",     "12345678", "99999999", "-",      "  +.5",  "\t1.5"};
  for (const char* text : texts) {
    for (int decimals : {0, 2, 3}) {
      SCOPED_TRACE(testing::Message() << shown(text) << " with " << decimals << " decimals");
      float alone = 777.0f;
      bool converts = convertFixed(text, decimals, alone);
      // The field is exactly as wide as the text, so in the longer line the first 9 stands right
      // behind it. A read that took in one column too many would change the number: "  1.00" would
      // become 1.009.
      const Field layout[] = {fixedField(static_cast<int>(std::string(text).size()), decimals)};
      for (const std::string& line : {std::string(text), std::string(text) + "9,9,9,9,9"}) {
        float value = 777.0f;
        Destination into[] = {value};
        EXPECT_EQ(convertFields(line, layout, into),
                  converts ? ReadOutcome::Ok : ReadOutcome::ConversionError);
        EXPECT_EQ(bitsOf(value), bitsOf(alone)) << value << " and " << alone;
      }
    }
  }
}

TEST(ConvertFields, IntegerFieldsAtTheirBoundaries) {
  // Digits and sign may fill the whole width without a blank between fields. "1000005" is cut by
  // columns alone into "10000" and "05", which gives 10000 and 5.
  const WalkCase cases[] = {
      {"9999 in Integer 4", "9999", {integerField(4)}, "9999"},
      {"-999 in Integer 4", "-999", {integerField(4)}, "-999"},
      {"99999 in Integer 5", "99999", {integerField(5)}, "99999"},
      {"a sixth digit belongs to the next field",
       "1000005",
       {integerField(5), integerField(2)},
       "10000|5"},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOutcome outcome;
    EXPECT_EQ(walkRendered(c, outcome), c.expected);
    EXPECT_EQ(outcome, ReadOutcome::Ok);
  }
}

// ---------------------------------------------------------------------------------------------
// Lines of any layout.

// Destinations for any layout, filled with a pattern before each read so that untouched ones
// show.
class Slots {
public:
  // Every value gets an entry in all three lists, though only the one for its kind is used, so a
  // single index serves kinds, widths and values alike. The lists must not grow after the
  // constructor, since into_ refers to their elements; a copied object would still write into the
  // original.
  explicit Slots(FieldLayout layout) {
    for (const Field& field : layout) {
      // The test of the kind stands in the loop condition, so a Skip field runs it zero times and
      // gets no destination, whatever its repeat.
      for (int i = 0; i < field.repeat && field.kind != FieldKind::Skip; ++i) {
        kinds_.push_back(field.kind);
        widths_.push_back(static_cast<std::size_t>(field.width));
      }
    }
    texts_.resize(kinds_.size());
    integers_.resize(kinds_.size());
    reals_.resize(kinds_.size());
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      // Each text gets its width before its address is taken, as setting the size later could move
      // the characters elsewhere.
      texts_[i].assign(widths_[i], '?');
      if (kinds_[i] == FieldKind::Text) {
        into_.emplace_back(texts_[i].data());
      } else if (kinds_[i] == FieldKind::Integer) {
        into_.emplace_back(integers_[i]);
      } else {
        into_.emplace_back(reals_[i]);
      }
    }
    clear();
  }

  void clear() {
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      // Refilled at the width it already has, the text needs no new room, so the address held in
      // into_ stays good.
      texts_[i].assign(widths_[i], '?');
      integers_[i] = -7;
      reals_[i] = -7.0f;
    }
  }

  Destinations into() const { return into_; }

  // Every value, reals by bit pattern.
  std::string rendered() const {
    std::string out;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      if (kinds_[i] == FieldKind::Text) {
        out += texts_[i];
      } else if (kinds_[i] == FieldKind::Integer) {
        out += std::to_string(integers_[i]);
      } else {
        // The bits are written as a whole number, so two reals render alike only when they are
        // identical; rounding in print could hide a difference in the last place.
        out += std::to_string(bitsOf(reals_[i]));
      }
      out += '|';
    }
    return out;
  }

private:
  std::vector<FieldKind> kinds_;
  std::vector<std::size_t> widths_;
  std::vector<std::string> texts_;
  std::vector<std::int32_t> integers_;
  std::vector<float> reals_;
  std::vector<Destination> into_;
};

// A line is read from its own bytes alone: a line that ends where its memory ends reads as one
// with more behind it (the sanitizer build sees any byte read beyond it).
TEST(ConvertFields, ReadsNoByteBeyondTheLine) {
  static constexpr Field valueLayout[] = {skipField(8), fixedField(6, 4)};
  Slots value(valueLayout);
  // The value stands in columns 9-14. A line of 9 bytes holds one column of it, 12 holds four, 14
  // ends with it, and 15 and 16 go on behind it.
  for (std::size_t length : {9u, 12u, 14u, 15u, 16u}) {
    SCOPED_TRACE(testing::Message() << "a line of " << length << " bytes");
    std::unique_ptr<char[]> exact(new char[length]); // nothing readable after the line
    std::memcpy(exact.get(), "       1  1234  ", length);
    value.clear();
    EXPECT_EQ(convertFields({exact.get(), length}, valueLayout, value.into()), ReadOutcome::Ok);
    float expected = 777.0f;
    // Works out the expected value from the part of the field that the line still has. For 12
    // bytes this is "  12", which with four implied decimals is 0.0012; from 14 bytes on it is
    // 0.1234, as trailing blanks do not count.
    ASSERT_TRUE(convertFixed(std::string("  1234  ").substr(0, length - 8), 4, expected));
    EXPECT_EQ(value.rendered(), std::to_string(bitsOf(expected)) + "|");
  }
  std::unique_ptr<char[]> atom(new char[atomLine.size()]);
  std::memcpy(atom.get(), atomLine.data(), atomLine.size());
  AtomRecord fromExact = clearedAtomRecord();
  AtomRecord fromString = clearedAtomRecord();
  ASSERT_EQ(convertFields({atom.get(), atomLine.size()}, atomLineLayout, destinationsOf(fromExact)),
            ReadOutcome::Ok);
  ASSERT_EQ(convertFields(atomLine + "  more", atomLineLayout, destinationsOf(fromString)),
            ReadOutcome::Ok);
  // memcmp also looks at bytes that no field writes, which is why both records start out cleared
  // in the same way.
  EXPECT_EQ(std::memcmp(&fromExact, &fromString, sizeof fromExact), 0);
}

TEST(ConvertFields, WideFieldsAndLongLayoutsRead) {
  static constexpr Field wide[] = {textField(300), integerField(12), fixedField(20, 5)};
  Slots slots(wide);
  // The parts fill the fields exactly: 300 columns of text, two blanks and ten characters for the
  // integer, and 20 columns for the real, whose written point overrides the five implied decimals.
  std::string line = std::string(300, 'T') + "  -123456789" + "     1234567.123456 ";
  ASSERT_EQ(convertFields(line, wide, slots.into()), ReadOutcome::Ok);
  EXPECT_EQ(slots.rendered(),
            std::string(300, 'T') + "|-123456789|" + std::to_string(bitsOf(1234567.123456f)) + "|");
  std::vector<Field> many(40, integerField(2));
  Slots manySlots(many);
  std::string digits;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // Each number takes two columns, with a blank before those below 10, so the 40 fields cover
    // the 80 columns without a gap.
    digits += i < 10 ? " " + std::to_string(i) : std::to_string(i);
    expected += std::to_string(i) + "|";
  }
  ASSERT_EQ(convertFields(digits, many, manySlots.into()), ReadOutcome::Ok);
  EXPECT_EQ(manySlots.rendered(), expected);
}

// The filling pass of a structure: the record name of each line, then the atom line again, and
// now and then a third layout; each read gives what the line gives alone.
TEST_F(ReaderFileTest, AlternatingLayoutsReadEachLineAsAlone) {
  std::string bytes;
  std::vector<std::string> lines;
  for (int serial = 1; serial <= 50; ++serial) {
    std::string line = atomLine;
    std::string number = std::to_string(serial);
    line.replace(11 - number.size(), number.size(), number);
    if (serial % 7 == 0) {
      line = "REMARK   " + number;
    } else if (serial % 11 == 0) {
      // These are columns 31-38. The field that starts there ends at the comma in column 34, and
      // the next one begins at column 35 instead of 39.
      line.replace(30, 8, "  1,5   "); // a comma: the fields after it move left
    }
    lines.push_back(line);
    bytes += line + "\r\n";
  }
  openWith(bytes);
  FixedFieldReader reader(streams::structure);
  static constexpr Field thirdLayout[] = {skipField(6), integerField(5)};
  for (const std::string& line : lines) {
    char recordName[6];
    Destination name[] = {recordName};
    ASSERT_EQ(reader.readFields(recordNameLayout, name, Guard::Guarded), ReadOutcome::Ok);
    // The six characters have no closing NUL, so the length is given. A line of another kind has
    // already been used up by the read of its name, and the loop can go straight on.
    if (std::string(recordName, 6) != "ATOM  ") {
      continue;
    }
    // Goes back to the start of the line just read, so the same bytes are read again under another
    // layout. After the third layout there is no step back, which leaves the reader at the next
    // line.
    reader.stepBack();
    Slots byReader(atomLineLayout);
    Slots byWalk(atomLineLayout);
    // The outcome is compared with that of the walk over the line alone, not with Ok, so the two
    // must agree on failures too.
    EXPECT_EQ(reader.readFields(atomLineLayout, byReader.into(), Guard::Guarded),
              convertFields(line, atomLineLayout, byWalk.into()));
    EXPECT_EQ(byReader.rendered(), byWalk.rendered()) << line;
    reader.stepBack();
    Slots serial(thirdLayout);
    Slots serialByWalk(thirdLayout);
    EXPECT_EQ(reader.readFields(thirdLayout, serial.into(), Guard::Guarded),
              convertFields(line, thirdLayout, serialByWalk.into()));
    EXPECT_EQ(serial.rendered(), serialByWalk.rendered()) << line;
  }
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

using namespace std::string_literals;

// The sweep over the buffer against reading line by line, on a file (whose lines cross the
// reader's blocks) and on bytes in memory: the same texts in the same order, the same end at a
// Ctrl+Z line, and, stopped early, the reader left at the line after the last one visited.
class SweepTest : public testing::Test {
protected:
  void TearDown() override { closeStream(streams::structure); }

  std::vector<std::string> lineByLine(FixedFieldReader& reader) {
    std::vector<std::string> lines;
    std::string_view line;
    // Stops at the first outcome other than Ok, so nothing behind a Ctrl+Z line is collected.
    while (reader.readLine(line) == ReadOutcome::Ok) {
      lines.emplace_back(line);
    }
    return lines;
  }

  // Visits `stopAfter` lines, then reads the rest line by line.
  std::vector<std::string> swept(FixedFieldReader& reader, std::size_t stopAfter) {
    std::vector<std::string> lines;
    EXPECT_EQ(reader.sweepLines([&](std::string_view line) {
      lines.emplace_back(line);
      // Returning false ends the sweep. The line has been added by then, so exactly stopAfter
      // lines are visited if there are that many.
      return lines.size() != stopAfter;
    }),
              ReadOutcome::Ok);
    // With fewer lines the sweep met the end of the data, and reading on could deliver lines
    // behind a Ctrl+Z line. If the data has exactly stopAfter lines, the reading meets the end at
    // once and adds nothing.
    if (lines.size() == stopAfter) {
      // Stopped by the visit, not by the end of the data: the reading goes on from there.
      for (const std::string& rest : lineByLine(reader)) {
        lines.push_back(rest);
      }
    }
    return lines;
  }

  test::TempFolder folder_;
};

TEST_F(SweepTest, VisitsTheLinesReadLineDelivers) {
  std::string manyShort;
  for (int i = 0; i < 300000; ++i) {
    // Every third line ends in CR LF and the others in LF, so the ends do not repeat at one fixed
    // distance. The whole comes to about two million bytes.
    manyShort += std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
  }
  const std::string cases[] = {
      "",
      "A",
      "A\n",
      "A\r\n\r\nB",
      "A\r\r\nB\rC\n",
      "A\n\x1A\r\nB\n",
      "A\n\x1A",
      "\x1A\nA\n",
      "ATOM\r\nHETATM\nATOM  \n",
      manyShort,
      manyShort + "\x1A\nafter\n",
      std::string(FixedFieldReader::blockSize + 100, 'L') + "\nend",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    // Closed before the file is written again: an open file cannot be replaced on Windows.
    closeStream(streams::structure);
    folder_.write("input.pdb", bytes);
    openExisting(streams::structure, (folder_ / "input.pdb").string());
    std::vector<std::string> expected;
    {
      // What readLine delivers is the measure for all the sweeps below. The inner block ends this
      // reader before another one takes the stream.
      FixedFieldReader reader(streams::structure);
      expected = lineByLine(reader);
    }
    // Stops after the first line, after the second, and in the middle of the 300000 short ones;
    // the largest count is never reached, so that sweep runs to the end of the data.
    for (std::size_t stopAfter : {std::size_t{1}, std::size_t{2}, std::size_t{150000},
                                  std::numeric_limits<std::size_t>::max()}) {
      SCOPED_TRACE(testing::Message() << "stopped after " << stopAfter);
      FixedFieldReader memory(bytes);
      EXPECT_TRUE(swept(memory, stopAfter) == expected);
      FixedFieldReader file(streams::structure);
      // The reading before this one left the stream further on, so each pass over the file has to
      // start with a rewind.
      file.rewind();
      EXPECT_TRUE(swept(file, stopAfter) == expected);
      file.rewind();
      std::size_t counted = 0;
      // Counts the lines for which the test is true, here those of odd length. For "A\r\r\nB\rC\n"
      // the lines have 2 and 3 bytes, a kept CR included, so the count is 1.
      ASSERT_EQ(
          file.countLines([](std::string_view line) { return line.size() % 2 == 1; }, counted),
          ReadOutcome::Ok);
      std::size_t odd = 0;
      for (const std::string& line : expected) {
        odd += line.size() % 2;
      }
      EXPECT_EQ(counted, odd);
    }
  }
}

} // namespace
} // namespace kavri
