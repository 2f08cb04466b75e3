// Painting an mmCIF structure: the copy keeps every byte of the file except the
// `B_iso_or_equiv` values of its `_atom_site` rows, which carry the report's values.
#pragma once

#include <string>
#include <string_view>

#include "commands/PaintPairing.h"
#include "commands/ReportLines.h"

namespace kavri {

/// One pass over an mmCIF structure, as for a PDB file: checks every pairing of unit and report
/// line and, with `out`, appends the painted copy to it. False with `problem` set at the first
/// place where report and structure disagree, or where the file is no readable mmCIF.
[[nodiscard]] bool paintMmcifPass(std::string_view structure, const ReportContents& report,
                                  const PaintNames& names, std::string* out, std::string& problem);

} // namespace kavri
