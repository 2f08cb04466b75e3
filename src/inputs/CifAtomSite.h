// The `_atom_site` rows of CIF text, read by gemmi's CIF grammar (on PEGTL) with actions of
// kavri's own, which hand on each row's values as they are matched, without a document of the
// whole file. Its source is the one that includes gemmi's headers, and is compiled as C++17,
// the language gemmi 0.5.7 is written in: this header holds to C++17 as well.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

// The `_atom_site` items the table takes, by the name after "_atom_site.", in lower case (CIF
// tags are case-insensitive).
enum AtomSiteColumn : int {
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
  atomSiteColumnCount
};

/// The category's tags begin so; "_atom_sites." is another category.
inline constexpr std::string_view atomSitePrefix = "_atom_site.";

/// The values of one row by column, as they stand in the file (quotes included); a column the
/// loop lacks has no data at all (`data() == nullptr`).
using AtomSiteValues = std::array<std::string_view, atomSiteColumnCount>;

/// What receives the rows, one at a time, in file order.
class AtomSiteRows {
public:
  /// Takes one row and the offset in the bytes of its first value.
  virtual void takeRow(const AtomSiteValues& row, std::size_t rowStart) = 0;

protected:
  ~AtomSiteRows() = default;
};

/// How one reading of mmCIF bytes ended.
enum class MmcifOutcome {
  Read,           ///< every `_atom_site` row was handed on
  NoAtomSiteLoop, ///< well-formed CIF without `_atom_site` (loop or pairs): no mmCIF structure
  Malformed,      ///< the CIF syntax is broken; `MmcifProblem` says where
  NoMemory,       ///< the rows could not be kept
};

/// Where and why mmCIF bytes could not be read: the 1-based line and a short reason.
struct MmcifProblem {
  std::size_t line = 0;
  std::string reason;
};

/// True when `text` begins with `lowerPrefix` (given in lower case) without regard to case.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix);

/// How the values of a loop are matched: the plain ones by a shortcut first (the default), or
/// every one by the grammar alone, which a test and the fuzz target compare with the shortcut.
enum class CifValueTiers { PlainFirst, GrammarOnly };

/// Hands every `_atom_site` row of the first data block that holds the category to `rows`: each
/// row of its loop, or its one row of tag-value pairs. Tags are matched without regard to case.
/// A row is handed on as soon as its last value is matched, so a malformed file may have handed
/// on rows before it fails; the whole file is read for its syntax.
[[nodiscard]] MmcifOutcome readAtomSiteRows(std::string_view bytes, AtomSiteRows& rows,
                                            MmcifProblem& problem,
                                            CifValueTiers tiers = CifValueTiers::PlainFirst);

/// A helix or strand as mmCIF records it: a row of `_struct_conf` whose conf_type_id begins
/// with HELX, or of `_struct_sheet_range`, by the author chains and residue numbers of its first
/// and last residues, as the file spells them (quotes taken off).
struct CifSecondaryRange {
  bool helix = true;
  std::string firstChain;
  std::string firstNumber;
  std::string lastChain;
  std::string lastNumber;
};

/// The helices, then the strands, of the first data block of `bytes` that holds `_atom_site`,
/// in the order of their rows; a row with a value missing ("?" or ".") is left out. Nothing
/// for bytes that are no CIF, or whose block has neither category.
std::vector<CifSecondaryRange> readCifSecondaryRanges(std::string_view bytes);

} // namespace kavri
