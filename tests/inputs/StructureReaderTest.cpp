// The structure reader on files in a temporary folder, through the real streams: which lines
// are atom lines, what each field holds, and the slots of lines that do not convert.
#include "inputs/StructureReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "inputs/AtomLines.h"
#include "run/FileStreams.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

using test::AtomFields;
using test::atomLine;

// A record's text fields are compared as whole columns, so the caller gives the width and blanks
// count: " CA " is not "CA". The view owns nothing and is good only while the record it points
// into stays in place.
std::string_view textOf(const char* field, std::size_t width) { return {field, width}; }

class StructureReaderTest : public testing::Test {
protected:
  // Writes `bytes` as the structure file, loads it into `table` and closes the stream again.
  void load(std::string_view bytes, AtomTable& into) {
    // The file has to be written before the stream opens it. A test may call this many times, and
    // each call replaces the same file.
    folder_.write("structure.pdb", bytes);
    openExisting(streams::structure, (folder_ / "structure.pdb").string());
    loadStructure(streams::structure, into);
    // The stream is shared by all loads, so it is closed here to let the next call write the file
    // and open it again.
    closeStream(streams::structure);
  }

  test::TempFolder folder_;
};

TEST_F(StructureReaderTest, ReadsEveryFieldOfTheWorkedExample) {
  AtomTable table;
  load(atomLine({}) + "\n", table);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.filled(), 1u);
  // Slots count from 1. The size is asserted first, so a failed load ends the test before it asks
  // for a slot that is not there.
  const AtomRecord& atom = table.at(1);
  EXPECT_EQ(textOf(atom.recordName, 6), "ATOM  ");
  EXPECT_EQ(atom.serial, 12);
  EXPECT_EQ(textOf(atom.atomName, 4), " CA ");
  EXPECT_EQ(atom.alternateLocation, ' ');
  EXPECT_EQ(textOf(atom.residueName, 3), "GLY");
  EXPECT_EQ(atom.chain, 'A');
  EXPECT_EQ(atom.residueNumber, 5);
  EXPECT_EQ(atom.insertionCode, ' ');
  // Exact comparison is meant: the text must convert to the same 32-bit float as the literal, with
  // no tolerance for rounding on the way.
  EXPECT_EQ(atom.x, 11.104f);
  EXPECT_EQ(atom.y, 6.134f);
  EXPECT_EQ(atom.z, -6.504f);
  EXPECT_EQ(atom.occupancy, 1.0f);
  EXPECT_EQ(atom.bFactor, 23.46f);
  EXPECT_EQ(textOf(atom.segment, 4), "    ");
  EXPECT_EQ(textOf(atom.element, 2), " C");
  EXPECT_EQ(textOf(atom.charge, 2), "  ");
  EXPECT_TRUE(std::isnan(atom.rmsf)); // only a profile sets it
}

// The values fill their columns to the last byte, such as 99999 in the serial and -999 in the
// residue number, so a field read one column short or shifted shows up here.
TEST_F(StructureReaderTest, KeepsTextFieldsByteForByte) {
  AtomTable table;
  load(atomLine({.record = "HETATM",
                 .serial = "99999",
                 .atomName = "FE  ",
                 .alternateLocation = "B",
                 .residueName = "HEM",
                 .chain = "z",
                 .residueNumber = "-999",
                 .insertionCode = "A",
                 .segment = "SEG1",
                 .element = "FE",
                 .charge = "2+"}) +
           "\n",
       table);
  ASSERT_EQ(table.size(), 1u);
  const AtomRecord& atom = table.at(1);
  EXPECT_EQ(textOf(atom.recordName, 6), "HETATM");
  EXPECT_EQ(atom.serial, 99999);
  EXPECT_EQ(textOf(atom.atomName, 4), "FE  ");
  EXPECT_EQ(atom.alternateLocation, 'B');
  EXPECT_EQ(textOf(atom.residueName, 3), "HEM");
  EXPECT_EQ(atom.chain, 'z');
  EXPECT_EQ(atom.residueNumber, -999);
  EXPECT_EQ(atom.insertionCode, 'A');
  EXPECT_EQ(textOf(atom.segment, 4), "SEG1");
  EXPECT_EQ(textOf(atom.element, 2), "FE");
  EXPECT_EQ(textOf(atom.charge, 2), "2+");
}

TEST_F(StructureReaderTest, TakesAtomAndHetatmLinesOnlyInFileOrder) {
  const std::string file =
      "HEADER    TEST\n"
      "REMARK   1 ATOM  NOT IN COLUMN 1\n" +
      atomLine({.serial = "1"}) + "\n" +                     // kept
      atomLine({.record = "atom  ", .serial = "2"}) + "\n" + // lower case
      " " + atomLine({.serial = "3"}) + "\n" +               // shifted by one column
      atomLine({.record = "ATOMS ", .serial = "4"}) + "\n" + // not "ATOM" and two blanks
      atomLine({.record = "HETATM", .serial = "5"}) + "\n" + // kept
      atomLine({.record = "ANISOU", .serial = "6"}) + "\n" +
      "TER       7      GLY A   5\n"
      "ATOM\n" + // blank-filled to "ATOM  ": an atom line with nothing after it
      "hetatm    9\n"
      "END\n";
  AtomTable table;
  load(file, table);
  // Slots number the atom lines kept, not the lines of the file: serial 1 is in slot 1, serial 5
  // in slot 2 and the bare "ATOM" line in slot 3.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.filled(), 3u);
  EXPECT_EQ(table.at(1).serial, 1);
  EXPECT_EQ(table.at(2).serial, 5);
  EXPECT_EQ(textOf(table.at(2).recordName, 6), "HETATM");
  // The bare "ATOM" line reads Ok: every field beyond its end reads as blanks.
  const AtomRecord& bare = table.at(3);
  EXPECT_EQ(textOf(bare.recordName, 6), "ATOM  ");
  // A blank number is a valid 0, not a failure. That is why the B-factor below is 0 and not the
  // NaN of a field that was never reached.
  EXPECT_EQ(bare.serial, 0);
  EXPECT_EQ(bare.residueNumber, 0);
  EXPECT_EQ(bare.bFactor, 0.0f);
  EXPECT_EQ(textOf(bare.residueName, 3), "   ");
}

TEST_F(StructureReaderTest, EmptyTableWithoutAtomLines) {
  for (std::string_view file : {std::string_view(""), std::string_view("HEADER    X\nEND\n"),
                                std::string_view("\x1a\r\n")}) {
    // Printed through gtest so that control bytes such as Ctrl+Z show as escapes in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(file));
    AtomTable table;
    load(file, table);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.filled(), 0u);
  }
}

// A line whose numbers do not convert keeps its slot: the fields before the failing one hold
// what was read, the failing one its failure value, the fields after it stay cleared.
TEST_F(StructureReaderTest, LineThatFailsToConvertKeepsItsSlot) {
  struct FailCase {
    const char* name;
    AtomFields fields;
    // Fields convert in the order serial, residue number, coordinates, B-factor. With "12A" as
    // residue number the serial keeps its 12, the residue number becomes 0 and the coordinates are
    // not reached.
    std::int32_t serial;
    std::int32_t residueNumber;
    float bFactor; // NaN: never reached
    bool coordinatesRead;
  };
  // NaN is what a cleared B-factor holds, which tells "never reached" from a failed conversion,
  // whose value is 0 or infinity.
  const float never = std::nanf("");
  // 1.0E39 is above the largest 32-bit float, about 3.4E38, so it gives infinity. The B-factor
  // rows also set a segment, so that finding it blank afterwards proves that reading stopped.
  const FailCase cases[] = {
      {"letters in the serial", {.serial = "ABCDE"}, 0, 0, never, false},
      {"asterisks in the serial", {.serial = "*****"}, 0, 0, never, false},
      {"a letter in the residue number", {.residueNumber = "12A"}, 12, 0, never, false},
      {"two points in the B-factor", {.bFactor = "1.2.3", .segment = "SEG1"}, 12, 5, 0.0f, true},
      {"a B-factor too large for 32 bits",
       {.bFactor = "1.0E39", .segment = "SEG1"},
       12,
       5,
       INFINITY,
       true},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtomTable table;
    // The good second line has values of its own, 13 and 7.50, to show that a failure neither ends
    // the load nor shifts later slots.
    load(atomLine(c.fields) + "\n" + atomLine({.serial = "13", .bFactor = "7.50"}) + "\n", table);
    ASSERT_EQ(table.size(), 2u);
    const AtomRecord& bad = table.at(1);
    EXPECT_EQ(textOf(bad.recordName, 6), "ATOM  ");
    EXPECT_EQ(bad.serial, c.serial);
    EXPECT_EQ(bad.residueNumber, c.residueNumber);
    if (std::isnan(c.bFactor)) {
      EXPECT_TRUE(std::isnan(bad.bFactor));
    } else {
      EXPECT_EQ(bad.bFactor, c.bFactor);
      // Needed besides the comparison above, because -0.0f equals 0.0f.
      EXPECT_FALSE(std::signbit(bad.bFactor));
    }
    // The two checks together allow just two states for x: the value read, or the NaN of a cleared
    // field.
    EXPECT_EQ(bad.x == 11.104f, c.coordinatesRead);
    EXPECT_EQ(std::isnan(bad.x), !c.coordinatesRead);
    EXPECT_EQ(textOf(bad.segment, 4), "    "); // after the failure: cleared, not read
    // The default line has " C" here, so blanks prove the field was skipped even in the rows that
    // set no segment.
    EXPECT_EQ(textOf(bad.element, 2), "  ");
    // The line after it is read as usual.
    EXPECT_EQ(table.at(2).serial, 13);
    EXPECT_EQ(table.at(2).bFactor, 7.5f);
  }
}

TEST_F(StructureReaderTest, ColumnsBeyondTheLineAreBlankAndBeyond80Ignored) {
  const std::string full = atomLine({.segment = "SEG1", .element = "FE", .charge = "2+"});
  AtomTable table;
  // The B-factor takes columns 61 to 66. Cutting at 66 keeps it whole and drops all that follows;
  // cutting at 63 leaves " 23", and the blanks filled in after it do not count as zeros: 23 / 100
  // is 0.23, not 23.00.
  load(full.substr(0, 66) + "\n" + full + "EXTRA COLUMNS 81-\n" + full.substr(0, 63) + "\n", table);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(1).bFactor, 23.46f);
  EXPECT_EQ(textOf(table.at(1).segment, 4), "    ");
  EXPECT_EQ(textOf(table.at(1).element, 2), "  ");
  EXPECT_EQ(textOf(table.at(1).charge, 2), "  ");
  EXPECT_EQ(textOf(table.at(2).charge, 2), "2+");
  EXPECT_EQ(textOf(table.at(2).segment, 4), "SEG1");
  EXPECT_EQ(table.at(3).bFactor, 0.23f); // " 23" of " 23.46": implied decimals
}

TEST_F(StructureReaderTest, BFactorsWithoutAPointHaveTwoImpliedDecimals) {
  struct BCase {
    std::string_view field;
    float expected;
  };
  // Digits without a point are divided by 100, so "2000" is 20.0 and "7" is 0.07. A written point
  // overrides this, even at the end: "150." stays 150.0.
  const BCase cases[] = {{"150", 1.5f},   {"-150", -1.5f},  {"7", 0.07f},
                         {"2000", 20.0f}, {"150.", 150.0f}, {"", 0.0f}};
  std::string file;
  for (const BCase& c : cases) {
    file += atomLine({.bFactor = c.field}) + "\n";
  }
  AtomTable table;
  load(file, table);
  ASSERT_EQ(table.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].field);
    EXPECT_EQ(table.at(i + 1).bFactor, cases[i].expected);
  }
}

TEST_F(StructureReaderTest, EveryModelOfAMultiModelFile) {
  std::string file = "MODEL        1\n";
  file += atomLine({.serial = "1", .residueNumber = "1"}) + "\n";
  file += atomLine({.serial = "2", .residueNumber = "2"}) + "\nTER\nENDMDL\nMODEL        2\n";
  // The B-factor differs from the default 23.46, so the check of slot 3 shows that it came from
  // the second model.
  file += atomLine({.serial = "1", .residueNumber = "1", .bFactor = "9.00"}) + "\n";
  file += atomLine({.serial = "2", .residueNumber = "2"}) + "\nTER\nENDMDL\nEND\n";
  AtomTable table;
  load(file, table);
  ASSERT_EQ(table.size(), 4u);
  // Models follow one another in one table with nothing between them, so residue numbers repeat
  // and do not identify an atom. TER and ENDMDL take no slot and do not end the load.
  const std::int32_t residues[] = {1, 2, 1, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table.at(i + 1).residueNumber, residues[i]);
  }
  EXPECT_EQ(table.at(3).bFactor, 9.0f);
}

TEST_F(StructureReaderTest, CtrlZLineEndsBothPasses) {
  const std::string before = atomLine({.serial = "1"});
  const std::string after = atomLine({.serial = "2"});
  struct ZCase {
    const char* name;
    std::string file;
    std::size_t size;
  };
  // Ctrl+Z ends the file only when it is alone on its line, whatever the line end. In the last row
  // it is column 1 of a longer line, which is then no atom line, and reading goes on to the second
  // atom. That literal is split after \x1a because a hex escape would also take the A of ATOM as a
  // digit.
  const ZCase cases[] = {
      {"Ctrl+Z line with CR LF", before + "\r\n\x1a\r\n" + after + "\r\n", 1},
      {"Ctrl+Z line with LF", before + "\n\x1a\n" + after + "\n", 1},
      {"Ctrl+Z as the last byte", before + "\n\x1a", 1},
      {"Ctrl+Z inside a line is data",
       before +
           "\n\x1a"
           "ATOM\n" +
           after + "\n",
       2},
  };
  for (const ZCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtomTable table;
    load(c.file, table);
    ASSERT_EQ(table.size(), c.size);
    EXPECT_EQ(table.at(1).serial, 1);
  }
}

TEST_F(StructureReaderTest, LineEndsMakeNoDifference) {
  const std::string a = atomLine({.serial = "1", .bFactor = "10.00"});
  const std::string b = atomLine({.serial = "2", .bFactor = "20.00"});
  // The third file has no line end after its last atom, which must still be counted and read in
  // full.
  for (const std::string& file : {a + "\n" + b + "\n", a + "\r\n" + b + "\r\n", a + "\n" + b}) {
    SCOPED_TRACE(testing::PrintToString(file));
    AtomTable table;
    load(file, table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(2).serial, 2);
    EXPECT_EQ(table.at(2).bFactor, 20.0f);
    // The charge is the last field before the line end, and no byte of that line end may appear in
    // it.
    EXPECT_EQ(textOf(table.at(2).charge, 2), "  ");
  }
}

} // namespace
} // namespace kavri
