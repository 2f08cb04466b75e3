// The element table and the reading of element symbols and atom names. The weights are the
// standard atomic weights, with the conventional single values for the elements whose weight
// is an interval (H 1.008, C 12.011, N 14.007, O 15.999, S 32.06, ...); for elements without a
// stable isotope, the mass number of the longest-lived one.
#include "inputs/ElementMasses.h"

#include <array>
#include <cstddef>

namespace kavri {
namespace {

struct ElementWeight {
  std::string_view symbol;
  double weight;
};

constexpr ElementWeight elements[] = {
    {"H", 1.008},     {"He", 4.0026},   {"Li", 6.94},      {"Be", 9.012182}, {"B", 10.81},
    {"C", 12.011},    {"N", 14.007},    {"O", 15.999},     {"F", 18.998403}, {"Ne", 20.1797},
    {"Na", 22.98977}, {"Mg", 24.305},   {"Al", 26.981539}, {"Si", 28.085},   {"P", 30.973761},
    {"S", 32.06},     {"Cl", 35.45},    {"Ar", 39.948},    {"K", 39.0983},   {"Ca", 40.078},
    {"Sc", 44.95591}, {"Ti", 47.867},   {"V", 50.9415},    {"Cr", 51.9961},  {"Mn", 54.93805},
    {"Fe", 55.845},   {"Co", 58.9332},  {"Ni", 58.6934},   {"Cu", 63.546},   {"Zn", 65.38},
    {"Ga", 69.723},   {"Ge", 72.64},    {"As", 74.9216},   {"Se", 78.96},    {"Br", 79.904},
    {"Kr", 83.798},   {"Rb", 85.4678},  {"Sr", 87.62},     {"Y", 88.90585},  {"Zr", 91.224},
    {"Nb", 92.9064},  {"Mo", 95.95},    {"Tc", 98},        {"Ru", 101.07},   {"Rh", 102.9055},
    {"Pd", 106.42},   {"Ag", 107.8682}, {"Cd", 112.411},   {"In", 114.818},  {"Sn", 118.71},
    {"Sb", 121.76},   {"Te", 127.6},    {"I", 126.90447},  {"Xe", 131.293},  {"Cs", 132.905},
    {"Ba", 137.327},  {"La", 138.905},  {"Ce", 140.116},   {"Pr", 140.908},  {"Nd", 144.24},
    {"Pm", 145},      {"Sm", 150.36},   {"Eu", 151.964},   {"Gd", 157.25},   {"Tb", 158.925},
    {"Dy", 162.5},    {"Ho", 164.93},   {"Er", 167.259},   {"Tm", 168.934},  {"Yb", 173.05},
    {"Lu", 174.967},  {"Hf", 178.49},   {"Ta", 180.948},   {"W", 183.84},    {"Re", 186.207},
    {"Os", 190.23},   {"Ir", 192.217},  {"Pt", 195.084},   {"Au", 196.967},  {"Hg", 200.59},
    {"Tl", 204.38},   {"Pb", 207.2},    {"Bi", 208.98},    {"Po", 209},      {"At", 210},
    {"Rn", 222},      {"Fr", 223},      {"Ra", 226},       {"Ac", 227},      {"Th", 232.038},
    {"Pa", 231.036},  {"U", 238.029},   {"Np", 237},       {"Pu", 244},      {"Am", 243},
    {"Cm", 247},      {"Bk", 247},      {"Cf", 251},       {"Es", 252},      {"Fm", 257},
    {"Md", 258},      {"No", 259},      {"Lr", 262},       {"Rf", 267},      {"Db", 268},
    {"Sg", 271},      {"Bh", 272},      {"Hs", 270},       {"Mt", 276},      {"Ds", 281},
    {"Rg", 280},      {"Cn", 285},      {"Nh", 284},       {"Fl", 289},      {"Mc", 288},
    {"Lv", 293},      {"Ts", 294},      {"Og", 294},       {"D", 2.014},
};

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool isLetter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

// One slot per pair of letters, the second 0 for a one-letter symbol: "C" is slot 2 * 27,
// "Cl" slot 2 * 27 + 12.
constexpr std::size_t slotOf(char first, char second) {
  return static_cast<std::size_t>(upper(first) - 'A') * 27 +
         (second == '\0' ? 0 : static_cast<std::size_t>(upper(second) - 'A' + 1));
}

constexpr std::array<double, 26 * 27> weightBySlot = [] {
  std::array<double, 26 * 27> slots{};
  for (const ElementWeight& element : elements) {
    slots[slotOf(element.symbol[0], element.symbol.size() > 1 ? element.symbol[1] : '\0')] =
        element.weight;
  }
  return slots;
}();

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

double elementMass(std::string_view symbol) {
  symbol = trimmed(symbol);
  if (symbol.empty() || symbol.size() > 2 || !isLetter(symbol[0]) ||
      (symbol.size() == 2 && !isLetter(symbol[1]))) {
    return 0.0;
  }
  return weightBySlot[slotOf(symbol[0], symbol.size() == 2 ? symbol[1] : '\0')];
}

// " CA " is carbon (column 14), "CA  " calcium, "HG21" a hydrogen and "HG  " mercury,
// "1HD2" a hydrogen, "OXT " an oxygen ("OX" names no element).
std::string_view elementOfAtomName(const char (&atomName)[4]) {
  const std::string_view name(atomName, 4);
  if (name[0] == ' ' || (name[0] >= '0' && name[0] <= '9')) {
    return isLetter(name[1]) ? name.substr(1, 1) : std::string_view();
  }
  if (!isLetter(name[0])) {
    return {};
  }
  if (upper(name[0]) == 'H' && name[3] != ' ') {
    return name.substr(0, 1);
  }
  if (isLetter(name[1]) && elementMass(name.substr(0, 2)) != 0.0) {
    return name.substr(0, 2);
  }
  return name.substr(0, 1);
}

double atomMass(const AtomRecord& atom) {
  const double given = elementMass(std::string_view(atom.element, 2));
  return given != 0.0 ? given : elementMass(elementOfAtomName(atom.atomName));
}

} // namespace kavri
