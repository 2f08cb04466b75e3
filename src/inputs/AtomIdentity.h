// What tells an atom and its residue apart beyond the atom line's fixed columns: the full texts
// an mmCIF row gives (residue names of five characters, chains of two and four, which the
// record's columns cut) and the model of each row; and the atom as a selection asks of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "inputs/AtomTable.h"
#include "inputs/CifAtomSite.h"
#include "inputs/Selection.h"

namespace kavri {

/// The texts of one mmCIF row as they stand in the file, without quotes: views into the file's
/// bytes, so they live as long as those. Empty for a null value (? or .).
struct FullTexts {
  std::string_view residueName; ///< auth_comp_id, else label_comp_id
  std::string_view chain;       ///< auth_asym_id, else label_asym_id
  std::string_view atomName;    ///< auth_atom_id, else label_atom_id
  std::int32_t model = 1;       ///< pdbx_PDB_model_num; 1 without it
};

/// Collects the full texts of every `_atom_site` row, in file order, as `readMmcif` hands the
/// rows on (its `alsoRows`).
class FullTextsOfRows final : public AtomSiteRows {
public:
  void takeRow(const AtomSiteValues& row, std::size_t rowStart) override;

  std::vector<FullTexts> rows;
};

/// `text` without the blanks at either end.
std::string_view trimmed(std::string_view text);

/// The atom as a selection asks of it: its texts trimmed, the full texts of its mmCIF row where
/// `full` is given, its element from columns 77-78 (type_symbol) or else guessed from its name
/// (`elementOfAtomName`). Its texts point into `atom` and `full`.
SelectionAtom selectionAtomOf(const AtomRecord& atom, const FullTexts* full);

} // namespace kavri
