// The `_atom_site` rows by gemmi's grammar. gemmi's headers throw on a syntax error; the throw
// never leaves this file. This is the one source that includes them.
//
// Which rows: those of the first data block that holds the `_atom_site` category, as a loop
// (one row a line of values) or as tag-value pairs (a category of one row, no `loop_`), as the
// field's structure readers take the first block. A file of several blocks (a ligand's
// definition before the structure, several structures one after the other) gives the atoms of
// that block alone; the other blocks are still read for their syntax. Tags, category names and
// the reserved words are matched without regard to case (`_ATOM_SITE.B_ISO_OR_EQUIV`,
// `LOOP_`), as CIF has them. A save frame's items belong to no block's category.
#include "inputs/CifAtomSite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  const std::string_view name = tag.substr(atomSitePrefix.size());
  for (int column = 0; column < atomSiteColumnCount; ++column) {
    if (equalsNoCase(name, columnNames[column])) {
      return column;
    }
  }
  return notTaken;
}

// The columns a category has given already: of a repeated tag the first counts.
using TakenColumns = std::array<bool, atomSiteColumnCount>;

int firstColumnOfTag(std::string_view tag, TakenColumns& taken) {
  int column = columnOfTag(tag);
  if (column != notTaken) {
    if (taken[column]) {
      return notTaken;
    }
    taken[column] = true;
  }
  return column;
}

// How far the reading of blocks has come: before the first block that holds _atom_site, in it,
// or past it.
enum class Stage { Seeking, Reading, Done };

// What the actions keep while the grammar walks the file.
struct ReadState {
  std::string_view bytes;
  AtomSiteRows* receiver = nullptr;
  bool plainValues = true;
  Stage stage = Stage::Seeking;
  bool inFrame = false;

  // The loop being read.
  bool atomSiteLoop = false;
  std::size_t loopOffset = 0;
  std::size_t tagCount = 0;
  std::size_t nextTag = 0; // the tag of the next value: values so far modulo tags
  TakenColumns loopTaken{};
  // A row's values by column, and a place for the values of the tags not taken, so that every
  // value is stored without a choice: where each tag's value goes.
  AtomSiteValues row{};
  std::string_view notTakenValue;
  std::vector<std::string_view*> placeAtTag;
  std::size_t rowStart = 0; // offset of the row's first value, in every loop

  // The category as tag-value pairs: its one row, handed on when the block ends or a loop of
  // _atom_site begins.
  bool pairsPending = false;
  std::size_t pairsStart = 0; // offset of its first tag
  int pairColumn = notTaken;  // of the item whose value comes next
  TakenColumns pairsTaken{};
  AtomSiteValues pairs{};

  // Offsets, not lines: lines are counted only for a failure.
  std::size_t itemOffset = 0;      // of the last single item's tag
  std::size_t textFieldOffset = 0; // of the last ";" that began a line

  std::size_t offsetOf(const char* at) const { return static_cast<std::size_t>(at - bytes.data()); }
  std::size_t lineAt(std::size_t offset) const {
    return 1 + static_cast<std::size_t>(std::count(
                   bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  }

  // An _atom_site tag outside the blocks already read and outside save frames counts.
  bool takesAtomSite(std::string_view tag) {
    if (stage == Stage::Done || inFrame || !startsWithNoCase(tag, atomSitePrefix)) {
      return false;
    }
    stage = Stage::Reading;
    return true;
  }

  void handOnPairs() {
    if (pairsPending) {
      receiver->takeRow(pairs, pairsStart);
      pairsPending = false;
      pairs = {};
      pairsTaken = {};
    }
  }

  // A new data block: the one read so far is complete.
  void beginBlock() {
    handOnPairs();
    if (stage == Stage::Reading) {
      stage = Stage::Done;
    }
  }

  // One value of a loop, from `begin` to `end` in the bytes.
  void takeLoopValue(const char* begin, const char* end) {
    const std::size_t tag = nextTag;
    nextTag = tag + 1 == tagCount ? 0 : tag + 1;
    if (tag == 0) {
      rowStart = offsetOf(begin);
    }
    if (!atomSiteLoop) {
      return;
    }
    *placeAtTag[tag] = std::string_view(begin, static_cast<std::size_t>(end - begin));
    // Every row of the loop fills the same columns, so the next row overwrites this one whole;
    // the columns the loop lacks stay without data.
    if (nextTag == 0) {
      receiver->takeRow(row, rowStart);
    }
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

template <> struct Action<rules::datablockname> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    state.beginBlock();
  }
};

template <> struct Action<rules::str_global> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    state.beginBlock();
  }
};

template <> struct Action<rules::framename> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    state.inFrame = true;
  }
};

template <> struct Action<rules::endframe> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    state.inFrame = false;
  }
};

template <> struct Action<rules::str_loop> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    state.atomSiteLoop = false;
    state.loopOffset = state.offsetOf(in.begin());
    state.tagCount = 0;
    state.nextTag = 0;
    state.placeAtTag.clear();
    state.loopTaken = {};
    state.row = {};
  }
};

template <> struct Action<rules::loop_tag> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    const std::string_view tag = in.string_view();
    if (state.tagCount == 0) {
      state.atomSiteLoop = state.takesAtomSite(tag);
      if (state.atomSiteLoop) {
        state.handOnPairs(); // pairs before the loop are a row before its rows
      }
    }
    const int column = state.atomSiteLoop && startsWithNoCase(tag, atomSitePrefix)
                           ? firstColumnOfTag(tag, state.loopTaken)
                           : notTaken;
    state.placeAtTag.push_back(column == notTaken ? &state.notTakenValue
                                                  : &state.row[static_cast<std::size_t>(column)]);
    ++state.tagCount;
  }
};

template <> struct Action<rules::loop_value> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    state.takeLoopValue(in.begin(), in.end());
  }
};

// A loop whose values do not fill its last row: a value is missing (or one too many, or the
// file was cut), and every column after it would be shifted. Which value it was cannot be
// known; the failure names the line where the last, short row begins.
template <> struct Action<rules::loop> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    if (const std::size_t short_ = state.nextTag; short_ != 0) {
      throw CifFault{state.rowStart, "the last row of the loop of line " +
                                         std::to_string(state.lineAt(state.loopOffset)) + " has " +
                                         std::to_string(short_) + " of its " +
                                         std::to_string(state.tagCount) + " values"};
    }
  }
};

template <> struct Action<rules::item_tag> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    state.itemOffset = state.offsetOf(in.begin());
    const std::string_view tag = in.string_view();
    state.pairColumn = notTaken;
    if (state.takesAtomSite(tag)) {
      if (!state.pairsPending) {
        state.pairsPending = true;
        state.pairsStart = state.itemOffset;
      }
      state.pairColumn = firstColumnOfTag(tag, state.pairsTaken);
    }
  }
};

template <> struct Action<rules::item_value> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    if (state.pairColumn != notTaken) {
      state.pairs[state.pairColumn] = in.string_view();
    }
  }
};

template <> struct Action<rules::missing_value> {
  template <typename Input> static void apply(const Input&, ReadState& state) {
    throw CifFault{state.itemOffset, "a tag without a value"};
  }
};

template <> struct Action<rules::field_sep> {
  template <typename Input> static void apply(const Input& in, ReadState& state) {
    state.textFieldOffset = state.offsetOf(in.begin());
  }
};

// The plain values of a loop: a run of CIF's ordinary characters (no quote, no ';', '_', '#',
// '$', '[', '{' or '}', nothing but printable ASCII) followed by blanks, line ends and comments,
// the form every value of the archives' rows takes ("ATOM", "1", "-6.504", "?"). They are what
// the grammar's first choice for a value matches too, and no reserved word is among them (each
// holds a '_'); this scan takes them without the grammar's steps for each character. It stops
// at the first value of any other form (or a run not followed by a blank), where the grammar
// goes on, and counts the line ends it passes, as the grammar's input keeps them.
struct PlainScan {
  const char* p;
  const char* end;
  std::size_t lineEnds = 0;
  const char* lineStart = nullptr; // after the last line end passed

  static bool ordinary(char c) { return gemmi::cif::char_table(c) == 1; }
  static bool blank(char c) { return gemmi::cif::char_table(c) == 2; }

  // Blanks, line ends and comments (each to its line end).
  void skipSpace() {
    while (p != end && (blank(*p) || *p == '#')) {
      if (*p == '#') {
        while (p != end && *p != '\n') {
          ++p;
        }
        continue;
      }
      if (*p == '\n') {
        ++lineEnds;
        lineStart = p + 1;
      }
      ++p;
    }
  }

  // One value after another, a byte at a time.
  void takeBytes(ReadState& state) {
    while (p != end && ordinary(*p)) {
      const char* value = p;
      while (++p != end && ordinary(*p)) {
      }
      if (p == end || !blank(*p)) {
        p = value;
        return;
      }
      state.takeLoopValue(value, p);
      skipSpace();
    }
  }

#if defined(__SSE2__)
  // The high bit of each of 16 bytes, as the low 16 bits.
  static std::uint64_t bitsOf(__m128i bytes) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes)));
  }

  // Blocks of 64 bytes at a time, while 64 remain: each byte's class as one bit of a mask, the
  // values found between the bits where "ordinary" changes, so that a value costs no branch
  // that guesses its length. Leaves `p` where takeBytes goes on: at the start of a value, or
  // of what is no plain value, or among the last bytes.
  void takeBlocks(ReadState& state) {
    const char* q = p;
    const char* valueStart = nullptr;
    bool inValue = false;
    std::uint64_t before = 0; // 1 when the byte before the block is ordinary
    while (end - q >= 64) {
      std::uint64_t ordinaries = 0;
      std::uint64_t blanks = 0;
      std::uint64_t lineFeeds = 0;
      for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * part));
        auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i lineFeed = is('\n');
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(lineFeed, is('\r')));
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)),
                                                _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(is('"'), is('#')), _mm_or_si128(is('$'), is('\''))),
            _mm_or_si128(_mm_or_si128(is(';'), is('[')),
                         _mm_or_si128(_mm_or_si128(is('_'), is('{')), is('}'))));
        const int shift = 16 * part;
        ordinaries |= bitsOf(_mm_andnot_si128(special, printable)) << shift;
        blanks |= bitsOf(blank) << shift;
        lineFeeds |= bitsOf(lineFeed) << shift;
      }
      const std::uint64_t others = ~(ordinaries | blanks);
      const std::uint64_t below = others == 0 ? ~std::uint64_t{0} : (others & (0 - others)) - 1;
      for (std::uint64_t changes = (ordinaries ^ ((ordinaries << 1) | before)) & below;
           changes != 0; changes &= changes - 1) {
        const char* at = q + __builtin_ctzll(changes);
        if (inValue) {
          state.takeLoopValue(valueStart, at);
        } else {
          valueStart = at;
        }
        inValue = !inValue;
      }
      if (const std::uint64_t passed = lineFeeds & below; passed != 0) {
        lineEnds += static_cast<std::size_t>(__builtin_popcountll(passed));
        lineStart = q + (63 - __builtin_clzll(passed)) + 1;
      }
      if (others == 0) {
        before = ordinaries >> 63;
        q += 64;
        continue;
      }
      const char* other = q + __builtin_ctzll(others);
      if (inValue || *other != '#') {
        p = inValue ? valueStart : other;
        return;
      }
      // A comment among the rows: passed over to its line end, which the next block counts.
      const void* lineEnd = std::memchr(other, '\n', static_cast<std::size_t>(end - other));
      q = lineEnd == nullptr ? end : static_cast<const char*>(lineEnd);
      before = 0;
    }
    p = inValue ? valueStart : q;
    if (!inValue) {
      skipSpace();
    }
  }
#endif
};

// Moves the input past the plain values it takes; true when it took one.
template <typename Input> bool takePlainValues(Input& in, ReadState& state) {
  const char* const start = in.current();
  PlainScan scan{start, in.end()};
#if defined(__SSE2__)
  scan.takeBlocks(state);
#endif
  scan.takeBytes(state);
  // The input's place as the grammar keeps it: byte, line and column.
  auto& at = in.iterator();
  at.byte += static_cast<std::size_t>(scan.p - start);
  if (scan.lineEnds != 0) {
    at.line += scan.lineEnds;
    at.column = static_cast<std::size_t>(scan.p - scan.lineStart) + 1;
  } else {
    at.column += static_cast<std::size_t>(scan.p - start);
  }
  at.data = scan.p;
  return scan.p != start;
}

// gemmi's failure messages, at the place where the grammar found the fault, with one change: a
// text field never closed runs to the end of the file, so its failure names where it began.
template <typename Rule> struct Control : pegtl::normal<Rule> {
  template <typename Input> [[noreturn]] static void raise(const Input& in, ReadState& state) {
    throw CifFault{state.offsetOf(in.current()), gemmi::cif::error_message<Rule>()};
  }
};
template <>
struct Control<pegtl::until<rules::field_sep>> : pegtl::normal<pegtl::until<rules::field_sep>> {
  template <typename Input> [[noreturn]] static void raise(const Input&, ReadState& state) {
    throw CifFault{state.textFieldOffset,
                   gemmi::cif::error_message<pegtl::until<rules::field_sep>>()};
  }
};

// The values of a loop: the plain ones by takePlainValues, each other one by the grammar, by
// turns, until no value follows. The same values, in the same order, as the grammar's rule
// alone gives.
using OneLoopValue = pegtl::seq<rules::loop_value, rules::ws_or_eof, pegtl::discard>;
using LoopValues = pegtl::plus<OneLoopValue>;
template <> struct Control<LoopValues> : pegtl::normal<LoopValues> {
  template <pegtl::apply_mode A, pegtl::rewind_mode M, template <typename...> class Actions,
            template <typename...> class Controls, typename Input>
  static bool match(Input& in, ReadState& state) {
    if (A != pegtl::apply_mode::action || !state.plainValues) {
      return pegtl::normal<LoopValues>::match<A, M, Actions, Controls>(in, state);
    }
    bool any = false;
    for (;;) {
      any = takePlainValues(in, state) || any;
      if (!pegtl::normal<OneLoopValue>::match<A, pegtl::rewind_mode::required, Actions, Controls>(
              in, state)) {
        return any;
      }
      any = true;
    }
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

MmcifOutcome readAtomSiteRows(std::string_view bytes, AtomSiteRows& receiver, MmcifProblem& problem,
                              CifValueTiers tiers) {
  ReadState state;
  state.bytes = bytes;
  state.receiver = &receiver;
  state.plainValues = tiers == CifValueTiers::PlainFirst;
  try {
    // Eager tracking of lines and columns: the grammar asks whether a ";" begins a line.
    pegtl::memory_input<> in(bytes.data(), bytes.size(), "");
    pegtl::parse<rules::file, Action, Control>(in, state);
    state.handOnPairs();
  } catch (const CifFault& fault) {
    problem.line = state.lineAt(fault.offset);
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
  return state.stage == Stage::Seeking ? MmcifOutcome::NoAtomSiteLoop : MmcifOutcome::Read;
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
