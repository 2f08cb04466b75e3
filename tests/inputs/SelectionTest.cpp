// Selections: each keyword against atoms of the kinds it must take and leave, the operators'
// binding, and the texts that are no selection with the message that says where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inputs/Selection.h"

namespace kavri {
namespace {

// A few atoms of the kinds real files hold: from 1hpv (protein, the inhibitor, waters), and
// ions and a hydrogen of a simulation's structure.
const SelectionAtom atoms[] = {
    /*0*/ {false, "N", "PRO", "A", 1, "N"},
    /*1*/ {false, "CA", "PRO", "A", 1, "C"},
    /*2*/ {false, "CB", "PRO", "A", 1, "C"},
    /*3*/ {false, "O", "GLY", "B", 52, "O"},
    /*4*/ {false, "HA", "GLY", "B", 52, "H"},
    /*5*/ {true, "C1", "478", "", 200, "C"},
    /*6*/ {true, "O", "HOH", "", 201, "O"},
    /*7*/ {true, "CA", "CA", "C", 301, "CA"}, // a calcium ion
    /*8*/ {false, "NA", "NA", "", 302, "NA"},
    /*9*/ {false, "OW", "SOL", "", 303, "O"},
    /*10*/ {false, "CA", "HIE", "A10", 10, "C"}, // a long mmCIF chain
};

std::string selected(std::string_view text) {
  Selection selection;
  std::string problem;
  if (!selection.parse(text, problem)) {
    return "refused: " + problem;
  }
  std::string taken;
  for (std::size_t i = 0; i < std::size(atoms); ++i) {
    if (selection.matches(atoms[i])) {
      taken += (taken.empty() ? "" : " ") + std::to_string(i);
    }
  }
  return taken;
}

TEST(Selection, EachKeyword) {
  struct Case {
    const char* text;
    const char* atoms;
  };
  const Case cases[] = {
      {"all", "0 1 2 3 4 5 6 7 8 9 10"},
      {"none", ""},
      {"protein", "0 1 2 3 4 10"},
      {"backbone", "0 1 3 10"},
      {"ca", "1 10"},        // the calcium ion is no C-alpha
      {"name CA", "1 7 10"}, // but it is named CA
      {"heavy", "0 1 2 3 5 6 7 8 9 10"},
      {"water", "6 9"},
      {"ions", "7 8"},
      {"hetero", "5 6 7"},
      {"chain A", "0 1 2"},
      {"chain A,B", "0 1 2 3 4"},
      {"chain A, B", "0 1 2 3 4"},
      {"chain A B", "0 1 2 3 4"},
      {"chain A10", "10"},
      {"chain a", ""}, // chains are told apart by case
      {"resid 10-52", "3 4 10"},
      {"resid 1,200", "0 1 2 5"},
      {"resid 200:302", "5 6 7 8"},
      {"name N,CA,C,O", "0 1 3 6 7 10"},
      {"element C", "1 2 5 10"},
      {"element c,ca", "1 2 5 7 10"}, // element symbols in any case
      {"PROTEIN AND NOT Backbone", "2 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(selected(c.text), c.atoms);
  }
}

TEST(Selection, OperatorsBindNotAndOr) {
  struct Case {
    const char* text;
    const char* atoms;
  };
  const Case cases[] = {
      {"water or ions and hetero", "6 7 9"}, // and before or
      {"(water or ions) and hetero", "6 7"},      {"not water and not ions", "0 1 2 3 4 5 10"},
      {"not (water or ions)", "0 1 2 3 4 5 10"},  {"not not water", "6 9"},
      {"protein and heavy and chain A", "0 1 2"}, {"((ca))", "1 10"},
      {"chain A or resid 52", "0 1 2 3 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(selected(c.text), c.atoms);
  }
}

TEST(Selection, TextsThatAreNoSelection) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"", "expected a keyword at the end"},
      {"protien",
       "expected a keyword (protein, backbone, ca, heavy, water, ions, hetero, chain, resid, "
       "name, element, not or '(') at 'protien'"},
      {"protein and", "expected a keyword at the end"},
      {"(protein", "expected ')' at the end"},
      {"protein)", "expected and, or or the end at ')'"},
      {"protein water", "expected and, or or the end at 'water'"},
      {"chain", "expected a name at the end"},
      {"chain A,", "expected a name after ',' at the end"},
      {"resid 10-x", "expected a residue number or range (10, 10-50) at '10-x'"},
      {"resid 50-10", "expected a residue number or range (10, 10-50) at '50-10'"},
      {"resid", "expected a residue number or range (10, 10-50) at the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(selected(c.text), std::string("refused: ") + c.problem);
  }
}

TEST(Selection, LongSelectionsStillWork) {
  // More steps than the small stack holds.
  std::string text = "resid 1";
  for (int i = 2; i <= 40; ++i) {
    text += " or resid " + std::to_string(i);
  }
  EXPECT_EQ(selected(text), "0 1 2 10");
  std::string nested = "water";
  for (int i = 0; i < 40; ++i) {
    nested = "(" + nested + ")";
  }
  EXPECT_EQ(selected(nested), "6 9");
}

} // namespace
} // namespace kavri
