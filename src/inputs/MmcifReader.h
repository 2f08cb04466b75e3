// Structures as the archives serve them: the mmCIF (PDBx) reader. It tells an mmCIF file by its
// content and fills the same atom table as the fixed-column reader, one record per row of the
// `_atom_site` loop, in file order, its numbers rounded by the fixed-column rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/AtomTable.h"
#include "inputs/CifAtomSite.h"
#include "run/FileStreams.h"

namespace kavri {

/// True when the bytes begin, after blanks and comment lines, with a CIF data block heading
/// (`data_...`) and hold an `_atom_site.` tag at the start of a word: the file is read as mmCIF,
/// and a fault in it is a reading failure, not a file of no atoms.
bool isMmcif(std::string_view bytes);

/// The bytes of one value in the file, quotes included: an offset into the bytes and a length.
/// A row without the value (no such column) has length 0 at the offset where the row begins.
struct CifValueSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

/// Reads the `_atom_site` rows of every data block into `table`, which is allocated here. With
/// `bValues`, also the span of each row's `B_iso_or_equiv` value, in the table's order. With
/// `alsoRows`, each row is handed to it as well, once its record is made (the full texts that
/// the record's columns cut, for the tab-separated reports).
[[nodiscard]] MmcifOutcome readMmcif(std::string_view bytes, AtomTable& table,
                                     MmcifProblem& problem,
                                     std::vector<CifValueSpan>* bValues = nullptr,
                                     AtomSiteRows* alsoRows = nullptr);

} // namespace kavri
