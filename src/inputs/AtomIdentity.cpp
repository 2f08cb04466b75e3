// The full texts of mmCIF rows, the element of an atom name and the atom as a selection sees it.
#include "inputs/AtomIdentity.h"

#include <charconv>

#include "inputs/ElementMasses.h"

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
    // A text field: its lines without the line end before the closing ";".
    std::string_view inner = raw.substr(1, raw.size() - 2);
    inner.remove_suffix(1);
    if (!inner.empty() && inner.back() == '\r') {
      inner.remove_suffix(1);
    }
    return inner;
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
