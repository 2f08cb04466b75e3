// The atom table: one record per ATOM or HETATM line of the structure file, in file order,
// sized once from the counting pass and kept for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldReader.h"

namespace kavri {

/// One atom line. Text fields hold exactly the bytes of their columns, blanks included.
struct AtomRecord {
  std::int32_t serial;        //  7-11
  std::int32_t residueNumber; // 23-26
  float x, y, z;              // 31-54
  float occupancy;            // 55-60
  float bFactor;              // 61-66
  char alternateLocation;     // 17
  char insertionCode;         // 27
  char chain;                 // 22
  char element[2];            // 77-78
  char charge[2];             // 79-80
  char residueName[3];        // 18-20
  char atomName[4];           // 13-16
  char segment[4];            // 73-76
  char recordName[6];         //  1- 6
  float rmsf;                 // set only from a profile
};

// Seven 32-bit numbers, 24 characters and the RMSF, with no padding anywhere: 56 bytes.
static_assert(sizeof(AtomRecord) == 56, "AtomRecord holds exactly its fields");

/// The destinations of the atom line's sixteen values in the record, in the order of
/// `atomLineLayout`.
inline std::array<Destination, valueCount(atomLineLayout)> destinationsOf(AtomRecord& record) {
  return {record.recordName,
          record.serial,
          record.atomName,
          &record.alternateLocation,
          record.residueName,
          &record.chain,
          record.residueNumber,
          &record.insertionCode,
          record.x,
          record.y,
          record.z,
          record.occupancy,
          record.bFactor,
          record.segment,
          record.element,
          record.charge};
}

/// A slot before it is read: blank texts, zero integers and quiet-NaN reals, so that a field a
/// failed conversion never reached is recognisable in the reports.
AtomRecord clearedAtomRecord();

/// Converts the text of an atom line into `record` as a cleared slot takes it: the reading of
/// `convertFields` with the atom line's plan, whose plain form is stored straight into the
/// record's fields. Every field but the RMSF is set, whatever `record` held before.
ReadOutcome convertAtomLine(std::string_view line, AtomRecord& record);

/// The first atom the file gives no B-factor for (an mmCIF row without a B_iso_or_equiv
/// value): its 1-based line and why, line 0 when every atom has one. The dialogue reads such a
/// B-factor as 0, as it reads blank columns; the B-factor commands refuse the file.
struct MissingBFactor {
  std::size_t line = 0;
  std::string reason; ///< e.g. "no B-factor: its _atom_site.B_iso_or_equiv is ?"
};

class AtomTable {
public:
  AtomTable() = default;
  ~AtomTable();
  AtomTable(const AtomTable&) = delete;
  AtomTable& operator=(const AtomTable&) = delete;

  /// Obtains storage for `size` records, each cleared. False when the system has no memory.
  [[nodiscard]] bool allocate(std::size_t size);

  /// Keeps the first `size` records (no more than there are) and forgets the others: for a
  /// reader that obtained room for more records than the file turned out to hold.
  void shrink(std::size_t size);

  std::size_t size() const { return size_; }
  std::size_t filled() const { return filled_; }

  /// Counts one more slot as filled and returns it. On a full table nothing is counted and a
  /// spare record outside the table is returned, so nothing is ever stored beyond the size.
  AtomRecord& fillNext();

  /// The record at `position`, from 1 to the size.
  AtomRecord& at(std::size_t position) { return records_[position - 1]; }
  const AtomRecord& at(std::size_t position) const { return records_[position - 1]; }

  const MissingBFactor& missingBFactor() const { return missingB_; }
  void setMissingBFactor(MissingBFactor missing) { missingB_ = std::move(missing); }

  std::span<AtomRecord> records() { return {records_, size_}; }
  std::span<const AtomRecord> records() const { return {records_, size_}; }

private:
  void release();

  AtomRecord* records_ = nullptr;
  std::size_t size_ = 0;
  std::size_t filled_ = 0;
  AtomRecord spare_{};
  MissingBFactor missingB_;
};

} // namespace kavri
