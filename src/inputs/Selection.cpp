// The selection is read by recursive descent into postfix steps (not binds tighter than and,
// and tighter than or), so asking it of an atom is one walk over a short array with a small
// stack of truth values, and nothing is allocated per atom. Keywords are read without regard
// to case; chains and names are compared as they stand, element symbols without case.
#include "inputs/Selection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>

#include "run/Ascii.h"

namespace kavri {
namespace {

constexpr std::array<std::string_view, 38> proteinResidues = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS", "MET",
    "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "HID", "HIE", "HIP", "HSD", "HSE", "HSP",
    "CYX", "CYM", "ASH", "GLH", "LYN", "MSE", "SEC", "PYL", "ACE", "NME", "NH2", "HYP"};
constexpr std::array<std::string_view, 13> waterResidues = {
    "HOH", "WAT", "SOL", "H2O", "DOD", "D2O", "TIP", "TIP3", "TIP4", "T3P", "T4P", "SPC", "SPCE"};
constexpr std::array<std::string_view, 26> ionResidues = {
    "NA",  "CL", "K",  "MG", "CA", "ZN", "MN", "FE",  "CU",  "CO",  "NI",  "CD",  "BR",
    "IOD", "LI", "RB", "CS", "SR", "BA", "F",  "SOD", "CLA", "POT", "CAL", "NA+", "CL-"};
constexpr std::array<std::string_view, 4> backboneNames = {"N", "CA", "C", "O"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

bool isHydrogen(std::string_view element) {
  return equalsNoCase(element, "H") || equalsNoCase(element, "D");
}

// The words of a selection: "(", ")", "," and runs of other bytes between blanks.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++at;
    } else if (c == '(' || c == ')' || c == ',') {
      words.push_back(text.substr(at, 1));
      ++at;
    } else {
      std::size_t end = at;
      while (end < text.size() &&
             std::string_view(" \t\n\r(),").find(text[end]) == std::string_view::npos) {
        ++end;
      }
      words.push_back(text.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

bool readNumber(std::string_view text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// "10", "-5", "10-50", "10:50", "-5--1": one residue number or an inclusive range.
bool readRange(std::string_view text, std::int32_t& low, std::int32_t& high) {
  const std::size_t split = text.find_first_of("-:", 1);
  if (split == std::string_view::npos) {
    return readNumber(text, low) && (high = low, true);
  }
  return readNumber(text.substr(0, split), low) && readNumber(text.substr(split + 1), high) &&
         low <= high;
}

} // namespace

// The grammar:
//   selection := or-term
//   or-term   := and-term { "or" and-term }
//   and-term  := not-term { "and" not-term }
//   not-term  := "not" not-term | "(" or-term ")" | keyword
//   keyword   := all | none | protein | backbone | ca | heavy | water | ions | hetero
//              | (chain | name | element | resid) item { [","] item }
// The items of a list go on until and, or, ")" or the end.
bool Selection::parse(std::string_view text, std::string& problem) {
  program_.clear();
  words_.clear();
  ranges_.clear();
  const std::vector<std::string_view> words = wordsOf(text);
  std::size_t at = 0;
  const auto peek = [&]() { return at < words.size() ? words[at] : std::string_view(); };
  const auto fail = [&](std::string_view expected) {
    problem = "expected " + std::string(expected) +
              (at < words.size() ? " at '" + std::string(words[at]) + "'" : " at the end");
    return false;
  };
  const auto endsList = [&](std::string_view word) {
    return word.empty() || word == ")" || equalsNoCase(word, "and") || equalsNoCase(word, "or");
  };

  // Written as lambdas calling each other through a reference, which keeps the grammar in one
  // place; a selection is short, so the recursion stays shallow.
  std::function<bool()> orTerm;
  std::function<bool()> notTerm;
  const auto andTerm = [&]() {
    if (!notTerm()) {
      return false;
    }
    while (equalsNoCase(peek(), "and")) {
      ++at;
      if (!notTerm()) {
        return false;
      }
      program_.push_back({Op::And});
    }
    return true;
  };
  orTerm = [&]() {
    if (!andTerm()) {
      return false;
    }
    while (equalsNoCase(peek(), "or")) {
      ++at;
      if (!andTerm()) {
        return false;
      }
      program_.push_back({Op::Or});
    }
    return true;
  };
  notTerm = [&]() -> bool {
    const std::string_view word = peek();
    if (word.empty()) {
      return fail("a keyword");
    }
    ++at;
    if (equalsNoCase(word, "not")) {
      if (!notTerm()) {
        return false;
      }
      program_.push_back({Op::Not});
      return true;
    }
    if (word == "(") {
      if (!orTerm()) {
        return false;
      }
      if (peek() != ")") {
        return fail("')'");
      }
      ++at;
      return true;
    }
    struct Plain {
      std::string_view word;
      Op op;
    };
    static constexpr Plain plain[] = {
        {"all", Op::All},           {"none", Op::None}, {"protein", Op::Protein},
        {"backbone", Op::Backbone}, {"ca", Op::Alpha},  {"heavy", Op::Heavy},
        {"water", Op::Water},       {"ions", Op::Ions}, {"hetero", Op::Hetero}};
    for (const Plain& p : plain) {
      if (equalsNoCase(word, p.word)) {
        program_.push_back({p.op});
        return true;
      }
    }
    Op list;
    if (equalsNoCase(word, "chain")) {
      list = Op::Chain;
    } else if (equalsNoCase(word, "name")) {
      list = Op::Name;
    } else if (equalsNoCase(word, "element")) {
      list = Op::Element;
    } else if (equalsNoCase(word, "resid")) {
      list = Op::Resid;
    } else {
      --at;
      return fail("a keyword (protein, backbone, ca, heavy, water, ions, hetero, chain, resid, "
                  "name, element, not or '(')");
    }
    Step step{list, static_cast<std::uint32_t>(list == Op::Resid ? ranges_.size() : words_.size()),
              0};
    while (!endsList(peek())) {
      const std::string_view item = peek();
      if (item == "," || item == "(") {
        return fail(list == Op::Resid ? "a residue number" : "a name");
      }
      if (list == Op::Resid) {
        Range range{};
        if (!readRange(item, range.low, range.high)) {
          return fail("a residue number or range (10, 10-50)");
        }
        ranges_.push_back(range);
      } else {
        words_.emplace_back(item);
      }
      ++step.count;
      ++at;
      if (peek() == ",") {
        ++at;
        if (endsList(peek())) {
          return fail(list == Op::Resid ? "a residue number after ','" : "a name after ','");
        }
      }
    }
    if (step.count == 0) {
      return fail(list == Op::Resid ? "a residue number or range (10, 10-50)" : "a name");
    }
    program_.push_back(step);
    return true;
  };
  if (!orTerm()) {
    return false;
  }
  if (at != words.size()) {
    return fail("and, or or the end");
  }
  return true;
}

bool Selection::keywordMatches(const Step& step, const SelectionAtom& atom) const {
  const auto inWords = [&](std::string_view value, bool noCase) {
    for (std::uint32_t i = step.first; i < step.first + step.count; ++i) {
      if (noCase ? equalsNoCase(words_[i], value) : words_[i] == value) {
        return true;
      }
    }
    return false;
  };
  const bool protein = isOneOf(proteinResidues, atom.residueName);
  switch (step.op) {
  case Op::All:
    return true;
  case Op::None:
    return false;
  case Op::Protein:
    return protein;
  case Op::Backbone:
    return protein && isOneOf(backboneNames, atom.atomName);
  case Op::Alpha:
    return protein && atom.atomName == "CA";
  case Op::Heavy:
    return !isHydrogen(atom.element);
  case Op::Water:
    return isOneOf(waterResidues, atom.residueName);
  case Op::Ions:
    return isOneOf(ionResidues, atom.residueName);
  case Op::Hetero:
    return atom.hetero;
  case Op::Chain:
    return inWords(atom.chain, false);
  case Op::Name:
    return inWords(atom.atomName, false);
  case Op::Element:
    return inWords(atom.element, true);
  case Op::Resid:
    for (std::uint32_t i = step.first; i < step.first + step.count; ++i) {
      if (ranges_[i].low <= atom.residueNumber && atom.residueNumber <= ranges_[i].high) {
        return true;
      }
    }
    return false;
  case Op::Not:
  case Op::And:
  case Op::Or:
    break;
  }
  return false;
}

bool Selection::matches(const SelectionAtom& atom) const {
  // A selection nests no deeper than its steps, and real ones are a handful of steps: a small
  // fixed stack serves them, a longer one the heap once.
  bool small[32];
  std::vector<bool> large;
  if (program_.size() > std::size(small)) {
    large.resize(program_.size());
  }
  std::size_t top = 0;
  const auto push = [&](bool value) {
    if (large.empty()) {
      small[top++] = value;
    } else {
      large[top++] = value;
    }
  };
  const auto pop = [&]() { return large.empty() ? small[--top] : static_cast<bool>(large[--top]); };
  for (const Step& step : program_) {
    switch (step.op) {
    case Op::Not:
      push(!pop());
      break;
    case Op::And: {
      const bool right = pop();
      const bool left = pop();
      push(left && right);
      break;
    }
    case Op::Or: {
      const bool right = pop();
      const bool left = pop();
      push(left || right);
      break;
    }
    default:
      push(keywordMatches(step, atom));
      break;
    }
  }
  return top == 1 && pop();
}

} // namespace kavri
