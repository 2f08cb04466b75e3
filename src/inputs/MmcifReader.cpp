// The mmCIF reader: gemmi's CIF grammar (on PEGTL) with actions of kavri's own, which take the
// values of `_atom_site` loops as they are matched, row by row, without building a document of
// the whole file. This is the one source that includes gemmi's headers; they throw on a syntax
// error, and the throw never leaves this file.
#include "inputs/MmcifReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include <gemmi/cif.hpp>

#include "fixedcol/FieldConversion.h"
#include "run/Ascii.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

// The `_atom_site` items the table takes, by the name after "_atom_site.", in lower case (CIF
// tags are case-insensitive).
enum Column : int {
  GroupPdb,
  Id,
  TypeSymbol,
  LabelAtomId,
  AuthAtomId,
  LabelAltId,
  LabelCompId,
  AuthCompId,
  LabelAsymId,
  AuthAsymId,
  LabelSeqId,
  AuthSeqId,
  InsertionCode,
  CartnX,
  CartnY,
  CartnZ,
  Occupancy,
  BIso,
  FormalCharge,
  columnCount
};

constexpr std::array<std::string_view, columnCount> columnNames = {
    "group_pdb",         "id",           "type_symbol",
    "label_atom_id",     "auth_atom_id", "label_alt_id",
    "label_comp_id",     "auth_comp_id", "label_asym_id",
    "auth_asym_id",      "label_seq_id", "auth_seq_id",
    "pdbx_pdb_ins_code", "cartn_x",      "cartn_y",
    "cartn_z",           "occupancy",    "b_iso_or_equiv",
    "pdbx_formal_charge"};

constexpr std::string_view atomSitePrefix = "_atom_site.";
constexpr int notTaken = -1;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != prefix[i]) {
      return false;
    }
  }
  return true;
}

bool equalsNoCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && startsWithNoCase(text, lower);
}

int columnOfTag(std::string_view tag) {
  if (!startsWithNoCase(tag, atomSitePrefix)) {
    return notTaken;
  }
  const std::string_view name = tag.substr(atomSitePrefix.size());
  for (int column = 0; column < columnCount; ++column) {
    if (equalsNoCase(name, columnNames[column])) {
      return column;
    }
  }
  return notTaken;
}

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
Value preferred(const std::array<std::string_view, columnCount>& row, Column first,
                Column fallback) {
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

AtomRecord recordOf(const std::array<std::string_view, columnCount>& row) {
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

// What the actions keep while the grammar walks the file.
struct AtomSiteRows {
  std::string_view bytes;
  std::vector<AtomRecord> records;
  std::vector<CifValueSpan>* bValues = nullptr;
  bool foundLoop = false;

  // The loop being read.
  bool atomSiteLoop = false;
  std::size_t loopOffset = 0;
  std::size_t tagCount = 0;
  std::size_t valueCount = 0;
  std::vector<int> columnAtTag; // the column each tag fills, or notTaken
  std::array<std::string_view, columnCount> row{};
  std::size_t rowStart = 0; // offset of the row's first value, in every loop

  // Offsets, not lines: lines are counted only for a failure.
  std::size_t itemOffset = 0;      // of the last single item's tag
  std::size_t textFieldOffset = 0; // of the last ";" that began a line

  std::size_t offsetOf(const char* at) const { return static_cast<std::size_t>(at - bytes.data()); }
  std::size_t lineAt(std::size_t offset) const {
    return 1 + static_cast<std::size_t>(std::count(
                   bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  }
};

// A syntax fault: where it stands and what it is. Thrown by the grammar's control and by the
// actions, caught in readMmcif. Small on purpose: PEGTL's own parse_error formats its position
// through the iostreams, which would add most of a megabyte to a statically linked kavri.exe.
struct CifFault {
  std::size_t offset;
  std::string reason;
};

template <typename Rule> struct Action : pegtl::nothing<Rule> {};

template <> struct Action<rules::str_loop> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    rows.atomSiteLoop = false;
    rows.loopOffset = rows.offsetOf(in.begin());
    rows.tagCount = 0;
    rows.valueCount = 0;
    rows.columnAtTag.clear();
    rows.row = {};
  }
};

template <> struct Action<rules::loop_tag> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    const std::string_view tag = in.string_view();
    if (rows.tagCount == 0) {
      rows.atomSiteLoop = startsWithNoCase(tag, atomSitePrefix);
      rows.foundLoop = rows.foundLoop || rows.atomSiteLoop;
    }
    int column = rows.atomSiteLoop ? columnOfTag(tag) : notTaken;
    for (int taken : rows.columnAtTag) {
      if (taken == column) {
        column = notTaken; // a repeated tag: the first one counts
      }
    }
    rows.columnAtTag.push_back(column);
    ++rows.tagCount;
  }
};

template <> struct Action<rules::loop_value> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    const std::size_t tag = rows.valueCount % rows.tagCount;
    ++rows.valueCount;
    if (tag == 0) {
      rows.rowStart = rows.offsetOf(in.begin());
    }
    if (!rows.atomSiteLoop) {
      return;
    }
    if (const int column = rows.columnAtTag[tag]; column != notTaken) {
      rows.row[column] = in.string_view();
    }
    if (tag + 1 == rows.tagCount) {
      rows.records.push_back(recordOf(rows.row));
      if (rows.bValues != nullptr) {
        const std::string_view b = rows.row[BIso];
        rows.bValues->push_back(b.data() == nullptr
                                    ? CifValueSpan{rows.rowStart, 0}
                                    : CifValueSpan{rows.offsetOf(b.data()), b.size()});
      }
      rows.row = {};
    }
  }
};

// A loop whose values do not fill its last row: a value is missing (or one too many, or the
// file was cut), and every column after it would be shifted. Which value it was cannot be
// known; the failure names the line where the last, short row begins.
template <> struct Action<rules::loop> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    if (const std::size_t short_ = rows.valueCount % rows.tagCount; short_ != 0) {
      (void)in;
      throw CifFault{rows.rowStart, "the last row of the loop of line " +
                                        std::to_string(rows.lineAt(rows.loopOffset)) + " has " +
                                        std::to_string(short_) + " of its " +
                                        std::to_string(rows.tagCount) + " values"};
    }
  }
};

template <> struct Action<rules::item_tag> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    rows.itemOffset = rows.offsetOf(in.begin());
  }
};

template <> struct Action<rules::missing_value> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    (void)in;
    throw CifFault{rows.itemOffset, "a tag without a value"};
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

template <> struct Action<rules::field_sep> {
  template <typename Input> static void apply(const Input& in, AtomSiteRows& rows) {
    rows.textFieldOffset = rows.offsetOf(in.begin());
  }
};

// gemmi's failure messages, at the place where the grammar found the fault, with one change: a
// text field never closed runs to the end of the file, so its failure names where it began.
template <typename Rule> struct Control : pegtl::normal<Rule> {
  template <typename Input> [[noreturn]] static void raise(const Input& in, AtomSiteRows& rows) {
    throw CifFault{rows.offsetOf(in.current()), gemmi::cif::error_message<Rule>()};
  }
};
template <>
struct Control<pegtl::until<rules::field_sep>> : pegtl::normal<pegtl::until<rules::field_sep>> {
  template <typename Input> [[noreturn]] static void raise(const Input&, AtomSiteRows& rows) {
    throw CifFault{rows.textFieldOffset,
                   gemmi::cif::error_message<pegtl::until<rules::field_sep>>()};
  }
};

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
                       std::vector<CifValueSpan>* bValues) {
  AtomSiteRows rows;
  rows.bytes = bytes;
  rows.bValues = bValues;
  if (bValues != nullptr) {
    bValues->clear();
  }
  try {
    // The archives write one row a line: the count of lines is room enough for the rows
    // without growing the storage again and again.
    const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    rows.records.reserve(lines + 1);
    if (bValues != nullptr) {
      bValues->reserve(lines + 1);
    }
    // Eager tracking of lines and columns: the grammar asks whether a ";" begins a line.
    pegtl::memory_input<> in(bytes.data(), bytes.size(), "");
    pegtl::parse<rules::file, Action, Control>(in, rows);
  } catch (const CifFault& fault) {
    problem.line = rows.lineAt(fault.offset);
    problem.reason = fault.reason;
    return MmcifOutcome::Malformed;
  } catch (const std::bad_alloc&) {
    return MmcifOutcome::NoMemory;
  } catch (const std::exception& error) {
    // gemmi's grammar raises nothing else, but a throw must not leave this file.
    problem.line = 0;
    problem.reason = error.what();
    return MmcifOutcome::Malformed;
  }
  if (!rows.foundLoop) {
    return MmcifOutcome::NoAtomSiteLoop;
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
    size += result.count;
    atEnd = result.count == 0;
  };
  auto bytes = [&] { return std::string_view(storage.get(), size); };
  // A heading after a long run of comment lines may need more than the first block.
  constexpr std::size_t headingSize = 5; // "data_"
  do {
    readBlock();
  } while (!atEnd && (firstSignificant(bytes()) == std::string_view::npos ||
                      size - firstSignificant(bytes()) < headingSize));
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
