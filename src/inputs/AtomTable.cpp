// STUB
#include "inputs/AtomTable.h"
namespace kavri {
AtomRecord clearedAtomRecord() { return {}; }
AtomTable::~AtomTable() = default;
bool AtomTable::allocate(std::size_t) { return true; }
AtomRecord& AtomTable::fillNext() { return records_[filled_++]; }
} // namespace kavri
