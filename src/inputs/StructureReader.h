// Loads the ATOM and HETATM lines of a PDB structure file into the atom table: a counting
// pass, one allocation, then the filling pass.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// True for the record names of atom lines: exactly "ATOM  " or "HETATM", case-sensitively.
bool isAtomLine(const char (&recordName)[6]);

/// Fills `table` from the structure file open on `stream`. Raises report 41 when the table
/// cannot be allocated.
void loadStructure(StreamNumber stream, AtomTable& table);

/// Fills `table` from the lines of `reader`, before its first line. False when the table
/// cannot be allocated; a refused read raises its report.
[[nodiscard]] bool loadStructure(FixedFieldReader& reader, AtomTable& table);

/// Fills `table` from the whole bytes of a structure file, as the dialogue reads the file.
/// False with `problem` set (a reason, without the file's name) when it cannot.
[[nodiscard]] bool loadStructureBytes(std::string_view bytes, AtomTable& table,
                                      std::string& problem);

/// The reason when the system has no memory for a structure's atom table; a command puts the
/// file's name before it ("'1hpv.cif': not enough memory for its atom table").
inline constexpr std::string_view noMemoryForAtomTable = "not enough memory for its atom table";

} // namespace kavri
