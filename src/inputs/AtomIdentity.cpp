// The full texts of mmCIF rows, the element of an atom name and the atom as a selection sees it.
#include "inputs/AtomIdentity.h"

#include <charconv>

namespace kavri {
namespace {

// A value as it stands in the file, without its quotes or the semicolons of a text field; empty
// for a null (unquoted ? or .) and for a column the loop lacks.
bool isNull(std::string_view raw);

std::string_view textOf(std::string_view raw) {
  if (isNull(raw)) {
    return {};
  }
  if (raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"')) {
    return raw.substr(1, raw.size() - 2);
  }
  if (raw.size() >= 3 && raw.front() == ';' && raw[raw.size() - 2] == '\n') {
    return trimmed(raw.substr(1, raw.size() - 2)); // a name in a text field: its line, trimmed
  }
  return raw;
}

bool isNull(std::string_view raw) { return raw.data() == nullptr || raw == "?" || raw == "."; }

// The first of the two columns that is not null (a quoted '' is an empty text, not null), as the
// records take them.
std::string_view preferredText(const AtomSiteValues& row, AtomSiteColumn first,
                               AtomSiteColumn fallback) {
  return textOf(isNull(row[first]) ? row[fallback] : row[first]);
}

// The element symbols of two letters, each as its two capitals.
constexpr std::string_view twoLetterElements =
    "HELIBENEMGALSICLARCASCTICRMNFECONICUZNGAGEASSEBRKRRBSRZRNBMOTCRURHPDAGCDINSNSBTEXECSBALA"
    "CEPRNDPMSMEUGDTBDYHOERTMYBLUHFTAREOSIRPTAUHGTLPBBIPOATRNFRRAACTHPANPPUAMCMBKCFESFMMDNOLRNA";

// The symbol of two letters given in capitals, as a static text; empty when there is none.
std::string_view twoLetterElement(char first, char second) {
  for (std::size_t i = 0; i + 1 < twoLetterElements.size(); i += 2) {
    if (twoLetterElements[i] == first && twoLetterElements[i + 1] == second) {
      return twoLetterElements.substr(i, 2);
    }
  }
  return {};
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The one-letter symbols, as the static texts `elementOfAtomName` hands back.
constexpr std::string_view oneLetterElements = "HBCNOFPSKVYIWU";

std::string_view oneLetter(char c) {
  const std::size_t at = oneLetterElements.find(upper(c));
  return at == std::string_view::npos ? std::string_view() : oneLetterElements.substr(at, 1);
}

} // namespace

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void FullTextsOfRows::takeRow(const AtomSiteValues& row, std::size_t /*rowStart*/) {
  FullTexts texts;
  texts.residueName = preferredText(row, AuthCompId, LabelCompId);
  texts.chain = preferredText(row, AuthAsymId, LabelAsymId);
  texts.atomName = preferredText(row, AuthAtomId, LabelAtomId);
  const std::string_view model = textOf(row[ModelNumber]);
  if (!model.empty()) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(model.data(), model.data() + model.size(), number);
    if (error == std::errc() && end == model.data() + model.size()) {
      texts.model = number;
    }
  }
  rows.push_back(texts);
}

std::string_view elementOfAtomName(const char (&atomName)[4]) {
  const char first = atomName[0];
  if (first == ' ' || (first >= '0' && first <= '9')) {
    return oneLetter(atomName[1]);
  }
  if (!isLetter(first)) {
    return {};
  }
  if (upper(first) == 'H' && atomName[3] != ' ') {
    return "H";
  }
  if (isLetter(atomName[1])) {
    if (const std::string_view two = twoLetterElement(upper(first), upper(atomName[1]));
        !two.empty()) {
      return two;
    }
  }
  return oneLetter(first);
}

SelectionAtom selectionAtomOf(const AtomRecord& atom, const FullTexts* full) {
  SelectionAtom asked;
  asked.hetero = std::string_view(atom.recordName, 6) == "HETATM";
  asked.residueNumber = atom.residueNumber;
  if (full != nullptr) {
    asked.atomName = full->atomName;
    asked.residueName = full->residueName;
    asked.chain = full->chain;
  } else {
    asked.atomName = trimmed(std::string_view(atom.atomName, 4));
    asked.residueName = trimmed(std::string_view(atom.residueName, 3));
    asked.chain = trimmed(std::string_view(&atom.chain, 1));
  }
  asked.element = trimmed(std::string_view(atom.element, 2));
  if (asked.element.empty()) {
    asked.element = elementOfAtomName(atom.atomName);
  }
  return asked;
}

} // namespace kavri
