// Loads the ATOM and HETATM lines of a PDB structure file into the atom table: a counting
// pass, one allocation, then the filling pass.
#pragma once

#include <array>

#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// True for the record names of atom lines: exactly "ATOM  " or "HETATM", case-sensitively.
bool isAtomLine(const char (&recordName)[6]);

/// Fills `table` from the structure file open on `stream`. Raises report 41 when the table
/// cannot be allocated.
void loadStructure(StreamNumber stream, AtomTable& table);

} // namespace kavri
