// Merges an RMSF profile (an .xvg of per-atom values, or kavri's own per-atom report) into the
// atom table: header lines skipped, then one value per line, matched to atoms by position.
#pragma once

#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// Stores the profile open on `stream` into the RMSF fields of `table`. Raises report 24 when
/// the profile ends before its first data line.
void mergeProfile(StreamNumber stream, AtomTable& table);

} // namespace kavri
