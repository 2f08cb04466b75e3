// The element an atom name stands for where the file gives none, and the atom a selection asks
// of: the element columns first, then the name as PDB files lay names out.
#include "inputs/AtomIdentity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavri {
namespace {

TEST(AtomIdentity, ElementOfAtomNameFollowsTheNamesLayout) {
  struct NameCase {
    const char* name; // columns 13-16
    std::string_view element;
  };
  constexpr NameCase cases[] = {
      {" CA ", "C"},  // C-alpha: a one-letter element starts in column 14
      {"CA  ", "CA"}, // calcium starts in column 13
      {" HB3", "H"},  {"1HG2", "H"},  {"HG21", "H"}, // hydrogens, a digit first or four letters
      {"HG  ", "HG"},                                // mercury
      {"FE  ", "FE"}, {"CL4 ", "CL"}, {"NA  ", "NA"},
      {"OXT ", "O"}, // no element OX: its first letter's
      {"CB  ", "C"}, // a carbon written from column 13
      {"    ", ""},   {"*   ", ""},   {" X  ", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    char name[4];
    std::memcpy(name, c.name, 4);
    EXPECT_EQ(elementOfAtomName(name), c.element);
  }
}

TEST(AtomIdentity, TheSelectionAtomTakesTheElementColumnsFirst) {
  AtomRecord atom = clearedAtomRecord();
  std::memcpy(atom.recordName, "HETATM", 6);
  std::memcpy(atom.atomName, "CA  ", 4);
  std::memcpy(atom.residueName, " CA", 3);
  atom.chain = 'B';
  atom.residueNumber = 7;
  std::memcpy(atom.element, "CA", 2);
  SelectionAtom asked = selectionAtomOf(atom, nullptr);
  EXPECT_TRUE(asked.hetero);
  EXPECT_EQ(asked.atomName, "CA");
  EXPECT_EQ(asked.residueName, "CA");
  EXPECT_EQ(asked.chain, "B");
  EXPECT_EQ(asked.residueNumber, 7);
  EXPECT_EQ(asked.element, "CA");
  std::memcpy(atom.element, "  ", 2);
  std::memcpy(atom.atomName, " CA ", 4);
  EXPECT_EQ(selectionAtomOf(atom, nullptr).element, "C"); // guessed from the name
  // The full texts of an mmCIF row are asked in place of the record's cut columns.
  const FullTexts full{"A1LIG", "ABCD", "CL12", 2};
  asked = selectionAtomOf(atom, &full);
  EXPECT_EQ(asked.residueName, "A1LIG");
  EXPECT_EQ(asked.chain, "ABCD");
  EXPECT_EQ(asked.atomName, "CL12");
}

} // namespace
} // namespace kavri
