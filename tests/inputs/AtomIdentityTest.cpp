// The atom a selection asks of: the element columns first, then the name as PDB files lay names
// out, and the full texts of an mmCIF row in place of the cut columns.
#include "inputs/AtomIdentity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavri {
namespace {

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
