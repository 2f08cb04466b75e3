// The mmCIF reader: each `_atom_site` row, as the CIF grammar hands it on, becomes one record of
// the table, its texts placed as the PDB columns hold them and its numbers rounded by the
// fixed-column rules.
#include "inputs/MmcifReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "fixedcol/ByteOrderMark.h"
#include "fixedcol/FieldConversion.h"
#include "inputs/InputSource.h"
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

bool isNull(std::string_view raw) { return raw.data() == nullptr || raw == "?" || raw == "."; }

// A text field: ";" at the start of a line, then the lines up to the closing ";" at the start
// of a line, so its last two bytes are a line end and ";". A semicolon inside a line is a
// character of an unquoted value like any other (";25.0"), which holds no line end.
bool isTextField(std::string_view raw) {
  return raw.size() >= 3 && raw.front() == ';' && raw[raw.size() - 2] == '\n';
}

Value valueOf(std::string_view raw) {
  if (isNull(raw)) {
    return {};
  }
  if (raw.front() == '\'' || raw.front() == '"') {
    return {raw.substr(1, raw.size() - 2), false};
  }
  if (isTextField(raw)) {
    // The line end before the closing ";" belongs to it.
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

// The plain form of the archives' numbers: an optional '-', at most 7 digits with at most one
// point among or around them ("-6.504", "1.00", "23.46", "12345", "150"). The digits form an
// integer below 2^24 and the point gives its power of ten, both exact 32-bit reals, so one
// division rounds the exact value once, as the full rules do. False, with `value` untouched,
// for any other text, which goes to the full rules.
bool readPlainDecimal(std::string_view text, float& value) {
  static constexpr float powersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
  const bool negative = !text.empty() && text.front() == '-';
  std::uint32_t magnitude = 0;
  int digits = 0;
  int decimals = -1; // -1 before the point
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');
      decimals += decimals >= 0 ? 1 : 0;
      if (++digits > 7) {
        return false;
      }
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) {
    return false;
  }
  // The sign goes on without a branch: a coordinate's is as good as random.
  const float rounded = static_cast<float>(magnitude) / powersOfTen[decimals < 0 ? 0 : decimals];
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) |
                               (static_cast<std::uint32_t>(negative) << 31));
  return true;
}

// The plain form of an integer: an optional '-' and 1 to 9 digits.
bool readPlainWhole(std::string_view text, std::int32_t& value) {
  const bool negative = !text.empty() && text.front() == '-';
  const std::size_t first = negative ? 1 : 0;
  if (text.size() <= first || text.size() - first > 9) {
    return false;
  }
  std::int32_t magnitude = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (!isDigit(text[i])) {
      return false;
    }
    magnitude = magnitude * 10 + (text[i] - '0');
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// A number of the file by the fixed-column rules, so that "23.46" gives the same 32-bit real as
// the B-factor columns do. There are no implied decimals here ("150" is 150), and a standard
// uncertainty in parentheses ("1.234(5)") is not part of the value. Null reads as blank
// columns do: 0. A value that does not convert holds the failure value of its kind. The plain
// form first, then the full rules.
float realOf(Value value) {
  std::string_view text = value.null ? std::string_view() : value.text;
  if (!text.empty() && text.back() == ')') {
    if (std::size_t open = text.rfind('('); open != std::string_view::npos) {
      text = text.substr(0, open);
    }
  }
  float real = 0.0f;
  if (!readPlainDecimal(text, real)) {
    (void)convertFixed(text, 0, real); // on purpose: a failed value keeps its failure value
  }
  return real;
}

std::int32_t integerOf(Value value) {
  std::int32_t integer = 0;
  if (!value.null && !readPlainWhole(value.text, integer)) {
    (void)convertInteger(value.text, integer); // on purpose: a failed value holds 0
  }
  return integer;
}

// A line feed, carriage return or tab of a quoted value or a text field is a blank in the
// record, as in the tab-separated tables: a report line is never split by a name.
char blanked(char c) { return c == '\n' || c == '\r' || c == '\t' ? ' ' : c; }

void copyBlanked(char* to, const char* from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    to[i] = blanked(from[i]);
  }
}

// Texts go into the record's fixed fields blank-filled, as the PDB columns hold them; a longer
// text keeps its first characters.
template <std::size_t width> void putLeft(char (&field)[width], Value value) {
  std::memset(field, ' ', width);
  if (!value.null) {
    copyBlanked(field, value.text.data(), std::min(width, value.text.size()));
  }
}

template <std::size_t width> void putRight(char (&field)[width], Value value) {
  std::memset(field, ' ', width);
  if (!value.null) {
    const std::size_t kept = std::min(width, value.text.size());
    copyBlanked(field + (width - kept), value.text.data(), kept);
  }
}

char firstOf(Value value) {
  return value.null || value.text.empty() ? ' ' : blanked(value.text.front());
}

// The atom name as columns 13-16 hold it: a name of fewer than four characters whose element
// has one letter, the name's first, starts in column 14 (" CA ", but "FE  " and "HG21").
void putAtomName(char (&field)[4], Value name, Value element) {
  if (!name.null && name.text.size() < 4 && !element.null && element.text.size() == 1 &&
      !name.text.empty() && lowerAscii(name.text.front()) == lowerAscii(element.text.front())) {
    field[0] = ' ';
    std::memset(field + 1, ' ', 3);
    copyBlanked(field + 1, name.text.data(), name.text.size());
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

// Every field of `record` but the RMSF, which only a profile sets and the slot holds cleared.
void fillRecord(AtomRecord& record, const AtomSiteValues& row) {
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
}

// The records of the rows, straight into the table while it has room (the archives write one
// row a line, and the table has a slot for each line), beyond that in `more`; and with
// `bValues` the place of each row's B_iso_or_equiv value.
struct RecordsOfRows final : AtomSiteRows {
  AtomSiteRows* also = nullptr; // handed each row too
  std::string_view bytes;
  AtomTable* table = nullptr;
  std::vector<AtomRecord> more;
  std::vector<CifValueSpan>* bValues = nullptr;
  MissingBFactor missingB;

  void takeRow(const AtomSiteValues& row, std::size_t rowStart) override {
    if (more.empty() && table->filled() < table->size()) {
      fillRecord(table->fillNext(), row); // a cleared slot
    } else {
      more.push_back(clearedAtomRecord());
      fillRecord(more.back(), row);
    }
    const std::string_view b = row[BIso];
    if (missingB.line == 0 && isNull(b)) {
      missingB.line =
          1 + static_cast<std::size_t>(std::count(
                  bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(rowStart), '\n'));
      missingB.reason = b.data() == nullptr
                            ? "no B-factor: the _atom_site category has no B_iso_or_equiv"
                            : "no B-factor: its _atom_site.B_iso_or_equiv is " + std::string(b);
    }
    if (bValues != nullptr) {
      bValues->push_back(
          b.data() == nullptr
              ? CifValueSpan{rowStart, 0}
              : CifValueSpan{static_cast<std::size_t>(b.data() - bytes.data()), b.size()});
    }
    if (also != nullptr) {
      also->takeRow(row, rowStart);
    }
  }

  // The table of exactly the rows: the slots filled, then those of `more`.
  bool finish() {
    if (more.empty()) {
      table->shrink(table->filled());
      return true;
    }
    std::vector<AtomRecord> all(table->records().begin(),
                                table->records().begin() +
                                    static_cast<std::ptrdiff_t>(table->filled()));
    all.insert(all.end(), more.begin(), more.end());
    if (!table->allocate(all.size())) {
      return false;
    }
    for (const AtomRecord& record : all) {
      table->fillNext() = record;
    }
    return true;
  }
};

// "data_" without regard to case, after blanks, line ends and comment lines.
bool beginsWithDataBlock(std::string_view bytes) {
  const std::size_t first = firstSignificant(bytes);
  return first != std::string_view::npos && startsWithNoCase(bytes.substr(first), "data_");
}

// An "_atom_site." that begins a word, without regard to case ("_ATOM_SITE.ID" is the same
// tag). "_atom_sites." is another category and does not count.
bool holdsAtomSiteTag(std::string_view bytes) {
  for (std::size_t p = bytes.find('_'); p != std::string_view::npos; p = bytes.find('_', p + 1)) {
    const char before = p == 0 ? '\n' : bytes[p - 1];
    if ((before == ' ' || before == '\t' || before == '\r' || before == '\n') &&
        startsWithNoCase(bytes.substr(p), atomSitePrefix)) {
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
  rows.table = &table;
  rows.bValues = bValues;
  if (bValues != nullptr) {
    bValues->clear();
  }
  // The archives write one row a line: a slot for each line (the line ends and one) is room
  // enough for the rows.
  std::size_t lines = 0;
  for (const char* p = bytes.data(); p != nullptr; ++lines) {
    p = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(bytes.data() + bytes.size() - p)));
    p = p == nullptr ? nullptr : p + 1;
  }
  if (!table.allocate(lines)) {
    return MmcifOutcome::NoMemory;
  }
  if (bValues != nullptr) {
    bValues->reserve(lines);
  }
  MmcifOutcome outcome = readAtomSiteRows(bytes, rows, problem);
  if (outcome == MmcifOutcome::Read && !rows.finish()) {
    outcome = MmcifOutcome::NoMemory;
  }
  if (outcome != MmcifOutcome::Read) {
    (void)table.allocate(0); // on purpose: an empty table cannot fail
    return outcome;
  }
  table.setMissingBFactor(std::move(rows.missingB));
  return MmcifOutcome::Read;
}

} // namespace kavri
