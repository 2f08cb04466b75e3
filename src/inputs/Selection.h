// Atom selections as users of the field write them: words such as `protein` or `chain A,B`
// joined with and, or, not and parentheses, read once into a small program and then asked of
// every atom as the reader passes it.
//
//   protein   an atom of an amino-acid residue (the twenty, their protonation and capping
//             variants: HID, HIE, HIP, CYX, ACE, NME, MSE, ...)
//   backbone  protein and name N,CA,C,O
//   ca        protein and name CA (name CA alone takes calcium ions too)
//   heavy     not a hydrogen (nor deuterium)
//   water     HOH, WAT, SOL, H2O, DOD, TIP3, ...
//   ions      single-atom ions: NA, CL, K, MG, CA, ZN, ... (and SOD, CLA, POT)
//   hetero    a HETATM record (mmCIF group_PDB HETATM)
//   all, none
//   chain A,B          resid 10-50,60          name N,CA,C,O          element C,N
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

/// What a selection asks of one atom; texts without their blanks, element in any case.
struct SelectionAtom {
  bool hetero = false;
  std::string_view atomName;
  std::string_view residueName;
  std::string_view chain;
  std::int32_t residueNumber = 0;
  std::string_view element; ///< the element symbol, from the file or guessed from the name
};

/// A selection read from its text.
class Selection {
public:
  /// Reads `text`. False with `problem` set (one line: what was expected, and where) for a text
  /// that is no selection.
  [[nodiscard]] bool parse(std::string_view text, std::string& problem);

  /// Whether the atom is selected.
  bool matches(const SelectionAtom& atom) const;

private:
  enum class Op : std::uint8_t {
    All,
    None,
    Protein,
    Backbone,
    Alpha,
    Heavy,
    Water,
    Ions,
    Hetero,
    Chain,   // the words [first, first + count) of `words_`
    Name,    // likewise
    Element, // likewise
    Resid,   // the ranges [first, first + count) of `ranges_`
    Not,     // of the value on top of the stack
    And,     // of the two values on top
    Or,
  };
  struct Step {
    Op op;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  struct Range {
    std::int32_t low;
    std::int32_t high;
  };
  bool keywordMatches(const Step& step, const SelectionAtom& atom) const;

  std::vector<Step> program_; // postfix: each step pushes or combines truth values
  std::vector<std::string> words_;
  std::vector<Range> ranges_;
};

} // namespace kavri
