// The masses of atoms: element symbols in the forms files give them, and the element guessed
// from a PDB atom name where the element columns are blank.
#include "inputs/ElementMasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "inputs/AtomTable.h"

namespace kavri {
namespace {

struct SymbolCase {
  const char* symbol;
  double mass;
};

constexpr SymbolCase symbolCases[] = {
    {" C", 12.011},   {"C ", 12.011}, {"C", 12.011},     {" H", 1.008},    {" N", 14.007},
    {" O", 15.999},   {" S", 32.06},  {" P", 30.973761}, {"NA", 22.98977}, {"Na", 22.98977},
    {"na", 22.98977}, {"CL", 35.45},  {"FE", 55.845},    {"ZN", 65.38},    {" D", 2.014},
    {"Og", 294},      {"  ", 0},      {"", 0},           {" X", 0},        {"QQ", 0},
    {"1C", 0},        {"C1", 0},      {"CAL", 0},
};

TEST(ElementMass, ReadsSymbolsInAnyCaseAndPlace) {
  for (const SymbolCase& c : symbolCases) {
    SCOPED_TRACE(std::string("'") + c.symbol + "'");
    EXPECT_EQ(elementMass(c.symbol), c.mass);
  }
}

struct NameCase {
  const char name[5];
  const char* element;
};

constexpr NameCase nameCases[] = {
    {" CA ", "C"},  {"CA  ", "CA"}, {" N  ", "N"}, {" OXT", "O"}, {"OXT ", "O"},
    {"HG21", "H"},  {"HG  ", "HG"}, {"1HG2", "H"}, {" HB3", "H"}, {"FE  ", "FE"},
    {"CL  ", "CL"}, {"    ", ""},   {"1234", ""},  {"*C4 ", ""},  {" SD ", "S"},
};

TEST(ElementOfAtomName, GuessesAsPdbFilesLayNamesOut) {
  for (const NameCase& c : nameCases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    char name[4];
    std::memcpy(name, c.name, 4);
    EXPECT_EQ(elementOfAtomName(name), c.element);
  }
}

TEST(AtomMass, PrefersTheElementColumnsToTheName) {
  AtomRecord atom = clearedAtomRecord();
  std::memcpy(atom.atomName, "CA  ", 4); // calcium by its name...
  std::memcpy(atom.element, " C", 2);    // ...but the element columns say carbon
  EXPECT_EQ(atomMass(atom), 12.011);
  std::memcpy(atom.element, "  ", 2);
  EXPECT_EQ(atomMass(atom), 40.078);
  std::memcpy(atom.element, " X", 2); // no element: the name decides
  EXPECT_EQ(atomMass(atom), 40.078);
  std::memcpy(atom.atomName, "    ", 4);
  EXPECT_EQ(atomMass(atom), 0.0);
}

} // namespace
} // namespace kavri
