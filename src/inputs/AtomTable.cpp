// The atom table's storage: one block from the platform, sized once, every slot cleared before
// the structure reader fills it.
#include "inputs/AtomTable.h"

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "fixedcol/FieldPlan.h"
#include "fixedcol/PlainLines.h"
#include "platform/Platform.h"

namespace kavri {

AtomRecord clearedAtomRecord() {
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  AtomRecord record;
  record.serial = 0;
  record.residueNumber = 0;
  record.x = record.y = record.z = notANumber;
  record.occupancy = notANumber;
  record.bFactor = notANumber;
  record.alternateLocation = ' ';
  record.insertionCode = ' ';
  record.chain = ' ';
  std::memset(record.element, ' ', sizeof record.element);
  std::memset(record.charge, ' ', sizeof record.charge);
  std::memset(record.residueName, ' ', sizeof record.residueName);
  std::memset(record.atomName, ' ', sizeof record.atomName);
  std::memset(record.segment, ' ', sizeof record.segment);
  std::memset(record.recordName, ' ', sizeof record.recordName);
  record.rmsf = notANumber;
  return record;
}

namespace {

const PlainLevel atomPlainLevel = bestPlainLevel();

// Where the plan puts value `index` of the atom line.
constexpr std::size_t at(std::size_t index) { return atomLinePlan.values[index].offset; }
static_assert(atomLinePlan.lineBytes == 80 && atomLinePlan.numberCount == 7);

template <std::size_t width> void take(char (&field)[width], const char* bytes) {
  std::memcpy(field, bytes, width);
}

float realOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

// The line's own bytes when it has all 80 columns, else a copy with blanks beyond its end, as
// the rules read them there; a line whose numbers are not all plain goes the whole way.
ReadOutcome convertAtomLine(std::string_view line, AtomRecord& record) {
  const char* bytes = line.data();
  alignas(32) char padded[FieldPlan::maxColumns];
  if (line.size() < atomLinePlan.lineBytes) {
    std::memset(padded, ' ', atomLinePlan.lineBytes);
    if (!line.empty()) {
      std::memcpy(padded, line.data(), line.size());
    }
    bytes = padded;
  }
  alignas(32) std::uint32_t bits[FieldPlan::maxNumbers];
  if (!readPlainLine(atomPlainLevel, bytes, atomLinePlan, bits)) {
    // The fields after one that fails keep the cleared values, as in a table's slot.
    const float rmsf = record.rmsf;
    record = clearedAtomRecord();
    record.rmsf = rmsf;
    return convertFields(line, atomLinePlan, destinationsOf(record));
  }
  take(record.recordName, bytes + at(0));
  record.serial = static_cast<std::int32_t>(bits[0]);
  take(record.atomName, bytes + at(2));
  record.alternateLocation = bytes[at(3)];
  take(record.residueName, bytes + at(4));
  record.chain = bytes[at(5)];
  record.residueNumber = static_cast<std::int32_t>(bits[1]);
  record.insertionCode = bytes[at(7)];
  record.x = realOf(bits[2]);
  record.y = realOf(bits[3]);
  record.z = realOf(bits[4]);
  record.occupancy = realOf(bits[5]);
  record.bFactor = realOf(bits[6]);
  take(record.segment, bytes + at(13));
  take(record.element, bytes + at(14));
  take(record.charge, bytes + at(15));
  return ReadOutcome::Ok;
}

AtomTable::~AtomTable() { release(); }

void AtomTable::release() {
  if (records_ != nullptr) {
    platform::releaseBytes(records_);
  }
  records_ = nullptr;
  size_ = 0;
  filled_ = 0;
}

bool AtomTable::allocate(std::size_t size) {
  release();
  missingB_ = {};
  if (size == 0) {
    return true;
  }
  if (size > std::numeric_limits<std::size_t>::max() / sizeof(AtomRecord)) {
    return false;
  }
  void* bytes = platform::allocateBytes(size * sizeof(AtomRecord));
  if (bytes == nullptr) {
    return false;
  }
  records_ = static_cast<AtomRecord*>(bytes);
  // The clearing below touches every page of the table: large pages make that few faults.
  platform::preferLargePages(bytes, size * sizeof(AtomRecord));
  const AtomRecord cleared = clearedAtomRecord();
  for (std::size_t i = 0; i < size; ++i) {
    new (&records_[i]) AtomRecord(cleared);
  }
  size_ = size;
  return true;
}

void AtomTable::shrink(std::size_t size) {
  size_ = size < size_ ? size : size_;
  filled_ = filled_ < size_ ? filled_ : size_;
}

AtomRecord& AtomTable::fillNext() {
  if (filled_ == size_) {
    spare_ = clearedAtomRecord();
    return spare_;
  }
  return records_[filled_++];
}

} // namespace kavri
