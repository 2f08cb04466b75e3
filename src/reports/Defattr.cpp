// The atom specifications are ChimeraX's own: "/chain:residue@atom". The chain is left out when
// it is blank (":201" is residue 201 of any chain, the one way to name a blank chain), and an
// insertion code is written straight after the number, as ChimeraX reads it (":56B"). Match
// mode 1-to-1 makes ChimeraX refuse a line that names no residue or several, rather than
// assign the value to the wrong ones.
#include "reports/Defattr.h"

#include "reports/TsvRows.h"

namespace kavri {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void appendResidueSpec(std::string& text, std::string_view chain, std::int32_t residueNumber,
                       char insertionCode) {
  text += '\t';
  chain = trimmed(chain);
  if (!chain.empty()) {
    text += '/';
    text += chain;
  }
  text += ':';
  text += std::to_string(residueNumber);
  if (insertionCode != ' ' && insertionCode != '\0') {
    text += insertionCode;
  }
}

// The value as the TSV cell holds it, then the line's end in place of the cell's tab.
template <typename Real> void appendValue(std::string& text, Real value, int decimals) {
  text += '\t';
  appendTsvFixed(text, value, decimals);
  text.back() = '\n';
}

} // namespace

void appendDefattrHeader(std::string& text, std::string_view attribute,
                         DefattrRecipient recipient) {
  text += "attribute: ";
  text += attribute;
  text += "\nmatch mode: 1-to-1\nrecipient: ";
  text += recipient == DefattrRecipient::Residues ? "residues\n" : "atoms\n";
}

void appendDefattrResidueRow(std::string& text, std::string_view chain, std::int32_t residueNumber,
                             char insertionCode, double value, int decimals) {
  appendResidueSpec(text, chain, residueNumber, insertionCode);
  appendValue(text, value, decimals);
}

void appendDefattrAtomRow(std::string& text, std::string_view chain, std::int32_t residueNumber,
                          char insertionCode, std::string_view atomName, float value,
                          int decimals) {
  appendResidueSpec(text, chain, residueNumber, insertionCode);
  text += '@';
  text += trimmed(atomName);
  appendValue(text, value, decimals);
}

} // namespace kavri
