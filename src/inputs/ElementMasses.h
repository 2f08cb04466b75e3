// The masses of atoms as the field's fitting tools weight them: the standard atomic weight of
// the atom's element, named by the structure's element columns (77-78, or mmCIF's type_symbol)
// or, where those are blank, guessed from the atom name as PDB files lay names out.
#pragma once

#include <string_view>

#include "inputs/AtomTable.h"

namespace kavri {

/// The standard atomic weight (g/mol) of the element `symbol` names: one or two letters in any
/// case, blanks around them ignored ("C", " C", "FE", "Fe", "D" for deuterium). 0 for a text
/// that names no element.
double elementMass(std::string_view symbol);

/// The element an atom name in columns 13-16 stands for, as PDB files lay names out: a name
/// that starts in column 14 (" CA ", "1HG2") is that letter's element; one that starts in
/// column 13 is a hydrogen when it has four characters and starts with H ("HG21"), else the
/// element of its first two letters where they name one ("FE  ", "CL  ", "HG  "), else its
/// first letter's. Empty when the name tells none.
std::string_view elementOfAtomName(const char (&atomName)[4]);

/// The atom's mass: of its element columns when they name an element, else of the element its
/// name stands for; 0 when neither tells.
double atomMass(const AtomRecord& atom);

} // namespace kavri
