// The atom table's storage: one block from the platform, sized once, every slot cleared before
// the structure reader fills it.
#include "inputs/AtomTable.h"

#include <cstring>
#include <limits>
#include <new>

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
