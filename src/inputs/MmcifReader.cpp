// The mmCIF reader: each `_atom_site` row, as the CIF grammar hands it on, becomes one record of
// the table, its texts placed as the PDB columns hold them and its numbers rounded by the
// fixed-column rules.
#include "inputs/MmcifReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fixedcol/ByteOrderMark.h"
#include "fixedcol/FieldConversion.h"
#include "run/Ascii.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

// One value as the grammar matched it. Quotes and the semicolons of a text field go; an
// unquoted "?" (unknown) or "." (not applicable) is null, and so is a column the loop lacks.
// Quoted, '?' is the text "?" itself.
struct Value {
  std::string_view text;
  bool null = true;
};

Value valueOf(std::string_view raw) {
  if (raw.data() == nullptr || raw == "?" || raw == ".") {
    return {};
  }
  if (raw.front() == '\'' || raw.front() == '"') {
    return {raw.substr(1, raw.size() - 2), false};
  }
  if (raw.front() == ';') {
    // ";" and the lines up to the closing ";" at the start of a line; the line end before the
    // closing one belongs to it.
    std::string_view inner = raw.substr(1, raw.size() - 2);
    if (!inner.empty() && inner.back() == '\n') {
      inner.remove_suffix(1);
    }
    if (!inner.empty() && inner.back() == '\r') {
      inner.remove_suffix(1);
    }
    return {inner, false};
  }
  return {raw, false};
}

// The first of the two columns that holds a value: the author's numbering and names first,
// the archive's labels when the author's are missing.
Value preferred(const AtomSiteValues& row, AtomSiteColumn first, AtomSiteColumn fallback) {
  Value value = valueOf(row[first]);
  return value.null ? valueOf(row[fallback]) : value;
}

// A number of the file by the fixed-column rules, so that "23.46" gives the same 32-bit real as
// the B-factor columns do. There are no implied decimals here ("150" is 150), and a standard
// uncertainty in parentheses ("1.234(5)") is not part of the value. Null reads as blank
// columns do: 0. A value that does not convert holds the failure value of its kind.
float realOf(Value value) {
  std::string_view text = value.null ? std::string_view() : value.text;
  if (!text.empty() && text.back() == ')') {
    if (std::size_t open = text.rfind('('); open != std::string_view::npos) {
      text = text.substr(0, open);
    }
  }
  float real = 0.0f;
  (void)convertFixed(text, 0, real); // on purpose: a failed value keeps its failure value
  return real;
}

std::int32_t integerOf(Value value) {
  std::int32_t integer = 0;
  if (!value.null) {
    (void)convertInteger(value.text, integer); // on purpose: a failed value holds 0
  }
  return integer;
}

// Texts go into the record's fixed fields blank-filled, as the PDB columns hold them; a longer
// text keeps its first characters.
template <std::size_t width> void putLeft(char (&field)[width], Value value) {
  std::memset(field, ' ', width);
  if (!value.null) {
    std::memcpy(field, value.text.data(), std::min(width, value.text.size()));
  }
}

template <std::size_t width> void putRight(char (&field)[width], Value value) {
  std::memset(field, ' ', width);
  if (!value.null) {
    const std::size_t kept = std::min(width, value.text.size());
    std::memcpy(field + (width - kept), value.text.data(), kept);
  }
}

char firstOf(Value value) { return value.null || value.text.empty() ? ' ' : value.text.front(); }

// The atom name as columns 13-16 hold it: a name of fewer than four characters whose element
// has one letter, the name's first, starts in column 14 (" CA ", but "FE  " and "HG21").
void putAtomName(char (&field)[4], Value name, Value element) {
  if (!name.null && name.text.size() < 4 && !element.null && element.text.size() == 1 &&
      !name.text.empty() && lowerAscii(name.text.front()) == lowerAscii(element.text.front())) {
    field[0] = ' ';
    std::memset(field + 1, ' ', 3);
    std::memcpy(field + 1, name.text.data(), name.text.size());
    return;
  }
  putLeft(field, name);
}

// A formal charge of 2 is "2+" in columns 79-80, -1 is "1-"; 0 and null leave them blank.
void putCharge(char (&field)[2], Value charge) {
  std::memset(field, ' ', 2);
  const std::int32_t value = integerOf(charge);
  if (value != 0 && value >= -9 && value <= 9) {
    field[0] = static_cast<char>('0' + (value < 0 ? -value : value));
    field[1] = value < 0 ? '-' : '+';
  }
}

AtomRecord recordOf(const AtomSiteValues& row) {
  AtomRecord record = clearedAtomRecord();
  const Value group = valueOf(row[GroupPdb]);
  putLeft(record.recordName, group.null ? Value{"ATOM", false} : group);
  record.serial = integerOf(valueOf(row[Id]));
  const Value element = valueOf(row[TypeSymbol]);
  putAtomName(record.atomName, preferred(row, AuthAtomId, LabelAtomId), element);
  record.alternateLocation = firstOf(valueOf(row[LabelAltId]));
  putRight(record.residueName, preferred(row, AuthCompId, LabelCompId));
  record.chain = firstOf(preferred(row, AuthAsymId, LabelAsymId));
  record.residueNumber = integerOf(preferred(row, AuthSeqId, LabelSeqId));
  record.insertionCode = firstOf(valueOf(row[InsertionCode]));
  record.x = realOf(valueOf(row[CartnX]));
  record.y = realOf(valueOf(row[CartnY]));
  record.z = realOf(valueOf(row[CartnZ]));
  record.occupancy = realOf(valueOf(row[Occupancy]));
  record.bFactor = realOf(valueOf(row[BIso]));
  std::memset(record.segment, ' ', sizeof record.segment);
  putRight(record.element, element);
  putCharge(record.charge, valueOf(row[FormalCharge]));
  return record;
}

// The records of the rows, and with `bValues` the place of each row's B_iso_or_equiv value.
struct RecordsOfRows final : AtomSiteRows {
  AtomSiteRows* also = nullptr; // handed each row too
  std::string_view bytes;
  std::vector<AtomRecord> records;
  std::vector<CifValueSpan>* bValues = nullptr;

  void takeRow(const AtomSiteValues& row, std::size_t rowStart) override {
    records.push_back(recordOf(row));
    if (bValues != nullptr) {
      const std::string_view b = row[BIso];
      bValues->push_back(
          b.data() == nullptr
              ? CifValueSpan{rowStart, 0}
              : CifValueSpan{static_cast<std::size_t>(b.data() - bytes.data()), b.size()});
    }
    if (also != nullptr) {
      also->takeRow(row, rowStart);
    }
  }
};

// Where the first byte that is no blank, line end or part of a comment line stands; npos when
// there is none (yet).
std::size_t firstSignificant(std::string_view bytes) {
  std::size_t p = 0;
  while (p < bytes.size()) {
    const char c = bytes[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '#') {
      const std::size_t end = bytes.find('\n', p);
      p = end == std::string_view::npos ? bytes.size() : end + 1;
    } else {
      return p;
    }
  }
  return std::string_view::npos;
}

// "data_" without regard to case, after blanks, line ends and comment lines.
bool beginsWithDataBlock(std::string_view bytes) {
  const std::size_t first = firstSignificant(bytes);
  return first != std::string_view::npos && startsWithNoCase(bytes.substr(first), "data_");
}

// An "_atom_site." that begins a word (the tags of the archives' files are written in lower
// case). "_atom_sites." is another category and does not count.
bool holdsAtomSiteTag(std::string_view bytes) {
  for (std::size_t p = bytes.find(atomSitePrefix); p != std::string_view::npos;
       p = bytes.find(atomSitePrefix, p + 1)) {
    const char before = p == 0 ? '\n' : bytes[p - 1];
    if (before == ' ' || before == '\t' || before == '\r' || before == '\n') {
      return true;
    }
  }
  return false;
}

} // namespace

bool isMmcif(std::string_view bytes) {
  return beginsWithDataBlock(bytes) && holdsAtomSiteTag(bytes);
}

MmcifOutcome readMmcif(std::string_view bytes, AtomTable& table, MmcifProblem& problem,
                       std::vector<CifValueSpan>* bValues, AtomSiteRows* alsoRows) {
  RecordsOfRows rows;
  rows.also = alsoRows;
  rows.bytes = bytes;
  rows.bValues = bValues;
  if (bValues != nullptr) {
    bValues->clear();
  }
  // The archives write one row a line: the count of lines is room enough for the rows without
  // growing the storage again and again.
  const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  rows.records.reserve(lines + 1);
  if (bValues != nullptr) {
    bValues->reserve(lines + 1);
  }
  const MmcifOutcome outcome = readAtomSiteRows(bytes, rows, problem);
  if (outcome != MmcifOutcome::Read) {
    return outcome;
  }
  if (!table.allocate(rows.records.size())) {
    return MmcifOutcome::NoMemory;
  }
  for (const AtomRecord& record : rows.records) {
    table.fillNext() = record;
  }
  return MmcifOutcome::Read;
}

bool loadMmcifStructure(StreamNumber stream, AtomTable& table) {
  // The first block tells whether the file can be CIF at all; a fixed-column file costs one
  // read and a rewind. Only a file that begins with a data block is read whole.
  constexpr std::size_t firstBlock = std::size_t{1} << 16;
  // The bytes read so far, in storage that doubles when full and is never zero-filled first.
  std::unique_ptr<char[]> storage;
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool atEnd = false;
  // As the structure reader sees a file saved by a Windows editor: a UTF-8 byte order mark is
  // passed over and UTF-16 is narrowed to a byte a character, as the bytes come in.
  bool markKnown = false;
  std::size_t textStart = 0; // after the mark
  Utf16Narrowing narrowing;
  auto readBlock = [&] {
    if (size == capacity) {
      const std::size_t grown = std::max(firstBlock, capacity * 2);
      std::unique_ptr<char[]> larger(new char[grown]);
      if (size > 0) {
        std::memcpy(larger.get(), storage.get(), size);
      }
      storage = std::move(larger);
      capacity = grown;
    }
    const platform::IoResult result = readStream(stream, storage.get() + size, capacity - size);
    if (result.error != 0) {
      raiseFatal(Report::ErrorDuringRead, stream, result.error);
    }
    std::size_t fresh = size; // the first byte not yet narrowed
    size += result.count;
    atEnd = result.count == 0;
    const std::string_view start(storage.get(), size);
    if (!markKnown && (atEnd || !couldBeByteOrderMark(start))) {
      const ByteOrderMark mark = findByteOrderMark(start);
      markKnown = true;
      textStart = mark.length;
      narrowing = Utf16Narrowing(mark.encoding);
      fresh = textStart;
    }
    if (markKnown && size > fresh) {
      size = fresh + narrowing.narrow(storage.get() + fresh, size - fresh);
    }
  };
  auto bytes = [&] { return std::string_view(storage.get() + textStart, size - textStart); };
  // A heading after a long run of comment lines may need more than the first block.
  constexpr std::size_t headingSize = 5; // "data_"
  do {
    readBlock();
  } while (!atEnd && (!markKnown || firstSignificant(bytes()) == std::string_view::npos ||
                      bytes().size() - firstSignificant(bytes()) < headingSize));
  if (beginsWithDataBlock(bytes())) {
    while (!atEnd) {
      readBlock();
    }
    if (isMmcif(bytes())) {
      MmcifProblem problem;
      const MmcifOutcome outcome = readMmcif(bytes(), table, problem);
      if (outcome == MmcifOutcome::Malformed) {
        raiseFatal(Report::ListDirectedSyntaxError, stream);
      }
      if (outcome == MmcifOutcome::NoMemory) {
        raiseFatal(Report::InsufficientMemory);
      }
      if (outcome == MmcifOutcome::Read) {
        return true;
      }
    }
  }
  if (rewindStream(stream) != 0) {
    raiseFatal(Report::RewindError, stream);
  }
  return false;
}

} // namespace kavri
