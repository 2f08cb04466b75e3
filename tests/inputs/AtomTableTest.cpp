// The atom table: cleared slots, one allocation, filling in order and never past the size.
#include "inputs/AtomTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace kavri {
namespace {

// The width is given by the caller, so the comparison covers exactly that many characters, blanks
// included, and needs no terminating zero.
std::string_view textOf(const char* field, std::size_t width) { return {field, width}; }

void expectCleared(const AtomRecord& record) {
  EXPECT_EQ(record.serial, 0);
  EXPECT_EQ(record.residueNumber, 0);
  // A NaN is unequal even to itself, so EXPECT_EQ could not check these fields.
  for (float real : {record.x, record.y, record.z, record.occupancy, record.bFactor, record.rmsf}) {
    EXPECT_TRUE(std::isnan(real));
  }
  EXPECT_EQ(record.alternateLocation, ' ');
  EXPECT_EQ(record.insertionCode, ' ');
  EXPECT_EQ(record.chain, ' ');
  EXPECT_EQ(textOf(record.element, 2), "  ");
  EXPECT_EQ(textOf(record.charge, 2), "  ");
  EXPECT_EQ(textOf(record.residueName, 3), "   ");
  EXPECT_EQ(textOf(record.atomName, 4), "    ");
  EXPECT_EQ(textOf(record.segment, 4), "    ");
  EXPECT_EQ(textOf(record.recordName, 6), "      ");
}

TEST(AtomTable, ClearedRecordHoldsBlanksZerosAndQuietNaNs) {
  AtomRecord record = clearedAtomRecord();
  expectCleared(record);
  // A quiet NaN: its top fraction bit is set.
  std::uint32_t bits;
  static_assert(sizeof bits == sizeof record.rmsf);
  std::memcpy(&bits, &record.rmsf, sizeof bits);
  // Bit 22 is the highest of the 23 fraction bits in a 32-bit float. std::isnan accepts quiet and
  // signaling NaNs alike, so only this check tells them apart.
  EXPECT_NE(bits & 0x00400000u, 0u);
}

TEST(AtomTable, AllocatesClearedSlotsAndFillsThemInOrder) {
  AtomTable table;
  ASSERT_TRUE(table.allocate(3));
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.filled(), 0u);
  // Positions in at() count from 1, while records() counts from 0: the record at position 3 is
  // records()[2].
  for (std::size_t position = 1; position <= 3; ++position) {
    SCOPED_TRACE(position);
    expectCleared(table.at(position));
  }
  for (std::int32_t serial = 1; serial <= 3; ++serial) {
    AtomRecord& slot = table.fillNext();
    // Comparing addresses shows that fillNext hands out the table's own slot, so writing through
    // the reference changes the table.
    EXPECT_EQ(&slot, &table.at(static_cast<std::size_t>(serial)));
    slot.serial = serial;
    EXPECT_EQ(table.filled(), static_cast<std::size_t>(serial));
  }
  EXPECT_EQ(table.records().size(), 3u);
  EXPECT_EQ(table.records()[2].serial, 3);
}

TEST(AtomTable, FillingAFullTableStoresNothingInIt) {
  AtomTable table;
  ASSERT_TRUE(table.allocate(1));
  table.fillNext().serial = 1;
  // On a full table fillNext still returns a writable record, but one outside the table: filled()
  // stays 1 and the 99 never reaches slot 1.
  AtomRecord& spare = table.fillNext();
  EXPECT_NE(&spare, &table.at(1));
  spare.serial = 99;
  EXPECT_EQ(table.filled(), 1u);
  EXPECT_EQ(table.at(1).serial, 1);
  expectCleared(table.fillNext()); // the spare is cleared again for every such call

  AtomTable empty;
  // Size zero is a successful allocation, not a failure, and the very first fillNext already finds
  // the table full.
  ASSERT_TRUE(empty.allocate(0));
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(empty.records().empty());
  empty.fillNext().serial = 5;
  EXPECT_EQ(empty.filled(), 0u);
}

TEST(AtomTable, RefusesASizeNoMemoryCanHold) {
  AtomTable table;
  // Half the largest size_t, times a record of many bytes, exceeds any possible allocation. The
  // refusal must come back as false, not as an exception, and leave the table empty.
  EXPECT_FALSE(table.allocate(std::numeric_limits<std::size_t>::max() / 2));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(table.records().empty());
}

TEST(AtomTable, AllocatingAgainStartsAFreshTable) {
  AtomTable table;
  ASSERT_TRUE(table.allocate(2));
  table.fillNext().serial = 7;
  // Nothing carries over from the first allocation: the serial 7 is gone from position 1 and
  // filling starts again from there.
  ASSERT_TRUE(table.allocate(4));
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.filled(), 0u);
  expectCleared(table.at(1));
}

} // namespace
} // namespace kavri
