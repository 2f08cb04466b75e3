// The `_atom_site` rows by gemmi's grammar. gemmi's headers throw on a syntax error; the throw
// never leaves this file. This is the one source that includes them.
#include "inputs/CifAtomSite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <gemmi/cif.hpp>

#include "run/Ascii.h"

namespace kavri {
namespace {

namespace pegtl = tao::pegtl;
namespace rules = gemmi::cif::rules;

// The item names after "_atom_site.", in lower case (CIF tags are case-insensitive), in the
// order of AtomSiteColumn.
constexpr std::array<std::string_view, atomSiteColumnCount> columnNames = {
    "group_pdb",         "id",           "type_symbol",
    "label_atom_id",     "auth_atom_id", "label_alt_id",
    "label_comp_id",     "auth_comp_id", "label_asym_id",
    "auth_asym_id",      "label_seq_id", "auth_seq_id",
    "pdbx_pdb_ins_code", "cartn_x",      "cartn_y",
    "cartn_z",           "occupancy",    "b_iso_or_equiv",
    "pdbx_formal_charge"};

constexpr int notTaken = -1;

bool equalsNoCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && startsWithNoCase(text, lower);
}

int columnOfTag(std::string_view tag) {
  if (!startsWithNoCase(tag, atomSitePrefix)) {
    return notTaken;
  }
  const std::string_view name = tag.substr(atomSitePrefix.size());
  for (int column = 0; column < atomSiteColumnCount; ++column) {
    if (equalsNoCase(name, columnNames[column])) {
      return column;
    }
  }
  return notTaken;
}

// What the actions keep while the grammar walks the file.
struct LoopState {
  std::string_view bytes;
  AtomSiteRows* receiver = nullptr;
  bool foundLoop = false;

  // The loop being read.
  bool atomSiteLoop = false;
  std::size_t loopOffset = 0;
  std::size_t tagCount = 0;
  std::size_t valueCount = 0;
  std::vector<int> columnAtTag; // the column each tag fills, or notTaken
  AtomSiteValues row{};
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
// actions, caught in readAtomSiteRows. Small on purpose: PEGTL's own parse_error formats its
// position through the iostreams, which would add most of a megabyte to a statically linked
// kavri.exe.
struct CifFault {
  std::size_t offset;
  std::string reason;
};

template <typename Rule> struct Action : pegtl::nothing<Rule> {};

template <> struct Action<rules::str_loop> {
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
    rows.atomSiteLoop = false;
    rows.loopOffset = rows.offsetOf(in.begin());
    rows.tagCount = 0;
    rows.valueCount = 0;
    rows.columnAtTag.clear();
    rows.row = {};
  }
};

template <> struct Action<rules::loop_tag> {
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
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
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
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
      rows.receiver->takeRow(rows.row, rows.rowStart);
      rows.row = {};
    }
  }
};

// A loop whose values do not fill its last row: a value is missing (or one too many, or the
// file was cut), and every column after it would be shifted. Which value it was cannot be
// known; the failure names the line where the last, short row begins.
template <> struct Action<rules::loop> {
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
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
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
    rows.itemOffset = rows.offsetOf(in.begin());
  }
};

template <> struct Action<rules::missing_value> {
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
    (void)in;
    throw CifFault{rows.itemOffset, "a tag without a value"};
  }
};

template <> struct Action<rules::field_sep> {
  template <typename Input> static void apply(const Input& in, LoopState& rows) {
    rows.textFieldOffset = rows.offsetOf(in.begin());
  }
};

// gemmi's failure messages, at the place where the grammar found the fault, with one change: a
// text field never closed runs to the end of the file, so its failure names where it began.
template <typename Rule> struct Control : pegtl::normal<Rule> {
  template <typename Input> [[noreturn]] static void raise(const Input& in, LoopState& rows) {
    throw CifFault{rows.offsetOf(in.current()), gemmi::cif::error_message<Rule>()};
  }
};
template <>
struct Control<pegtl::until<rules::field_sep>> : pegtl::normal<pegtl::until<rules::field_sep>> {
  template <typename Input> [[noreturn]] static void raise(const Input&, LoopState& rows) {
    throw CifFault{rows.textFieldOffset,
                   gemmi::cif::error_message<pegtl::until<rules::field_sep>>()};
  }
};

} // namespace

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerPrefix[i]) {
      return false;
    }
  }
  return true;
}

MmcifOutcome readAtomSiteRows(std::string_view bytes, AtomSiteRows& receiver,
                              MmcifProblem& problem) {
  LoopState rows;
  rows.bytes = bytes;
  rows.receiver = &receiver;
  try {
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
  return rows.foundLoop ? MmcifOutcome::Read : MmcifOutcome::NoAtomSiteLoop;
}

// The secondary structure is read into gemmi's document of the whole file: a chart reads its
// structure once, whole, and the two categories are small beside the atoms.
std::vector<CifSecondaryRange> readCifSecondaryRanges(std::string_view bytes) {
  std::vector<CifSecondaryRange> ranges;
  try {
    gemmi::cif::Document document = gemmi::cif::read_memory(bytes.data(), bytes.size(), "");
    for (gemmi::cif::Block& block : document.blocks) {
      if (!block.find_mmcif_category("_atom_site.").ok()) {
        continue;
      }
      const std::vector<std::string> ends = {"beg_auth_asym_id", "beg_auth_seq_id",
                                             "end_auth_asym_id", "end_auth_seq_id"};
      auto take = [&](gemmi::cif::Table table, bool helices) {
        for (const auto row : table) {
          // The helices' table has the type first.
          const std::size_t first = helices ? 1 : 0;
          if (helices && !startsWithNoCase(gemmi::cif::as_string(row[0]), "helx")) {
            continue;
          }
          bool complete = true;
          for (std::size_t i = first; i < first + 4; ++i) {
            complete = complete && !gemmi::cif::is_null(row[i]);
          }
          if (complete) {
            ranges.push_back(
                {helices, gemmi::cif::as_string(row[first]), gemmi::cif::as_string(row[first + 1]),
                 gemmi::cif::as_string(row[first + 2]), gemmi::cif::as_string(row[first + 3])});
          }
        }
      };
      std::vector<std::string> helixTags = ends;
      helixTags.insert(helixTags.begin(), "conf_type_id");
      take(block.find("_struct_conf.", helixTags), true);
      take(block.find("_struct_sheet_range.", ends), false);
      break;
    }
  } catch (const std::exception&) {
    // No CIF, or no memory for its document: a chart without a strip, on purpose.
    ranges.clear();
  }
  return ranges;
}

} // namespace kavri
