// The structure is read by the readers every command uses; its residue runs are found as the
// residue averages find them (a run of atom lines of one residue number), so that they pair
// with a report's lines one to one. An mmCIF file's helices and strands are its _struct_conf
// (HELX types) and _struct_sheet_range rows; HELIX and SHEET records are read by their columns:
//   HELIX  20 chain of the first residue, 22-25 its number; 32 chain of the last, 34-37 its number
//   SHEET  22 chain of the first residue, 23-26 its number; 33 chain of the last, 34-37 its number
#include "commands/PlotStructure.h"

#include <algorithm>
#include <array>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "fixedcol/FieldConversion.h"
#include "inputs/AtomTable.h"
#include "inputs/CifAtomSite.h"
#include "inputs/MmcifReader.h"
#include "inputs/StructureReader.h"

namespace kavri {
namespace {

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// The Integer field of `width` columns from 1-based `column`; false when it is cut or no number.
bool integerAt(std::string_view line, std::size_t column, std::size_t width, std::int32_t& value) {
  if (line.size() < column - 1 + width) {
    return false;
  }
  return convertInteger(line.substr(column - 1, width), value);
}

char charAt(std::string_view line, std::size_t column) {
  return line.size() >= column ? line[column - 1] : ' ';
}

StructurePlace placeOf(const AtomRecord& atom) {
  return {atom.residueNumber, atom.chain,
          trimmed(std::string_view(atom.residueName, sizeof atom.residueName))};
}

} // namespace

std::vector<SecondaryRange> secondaryRangesOf(std::string_view pdbText) {
  std::vector<SecondaryRange> ranges;
  TextLines lines(pdbText);
  TextLine line;
  while (lines.next(line)) {
    const std::string_view text = line.text;
    SecondaryRange range;
    bool read = false;
    if (text.starts_with("HELIX ")) {
      range.kind = 'H';
      range.chain = charAt(text, 20);
      read = integerAt(text, 22, 4, range.first) && integerAt(text, 34, 4, range.last) &&
             charAt(text, 32) == range.chain;
    } else if (text.starts_with("SHEET ")) {
      range.kind = 'E';
      range.chain = charAt(text, 22);
      read = integerAt(text, 23, 4, range.first) && integerAt(text, 34, 4, range.last) &&
             charAt(text, 33) == range.chain;
    }
    // A record whose numbers do not read, or that runs from one chain into another, is passed
    // over on purpose: the strip shows what the records say plainly, or nothing.
    if (read && range.first <= range.last) {
      ranges.push_back(range);
    }
  }
  return ranges;
}

// The chain of an atom is the first character of its author chain, as the mmCIF reader keeps
// it; so is the chain of a range.
std::vector<SecondaryRange> mmcifSecondaryRangesOf(std::string_view mmcifText) {
  std::vector<SecondaryRange> ranges;
  for (const CifSecondaryRange& row : readCifSecondaryRanges(mmcifText)) {
    SecondaryRange range;
    range.kind = row.helix ? 'H' : 'E';
    range.chain = row.firstChain.empty() ? ' ' : row.firstChain.front();
    // As with the PDB records, a range whose numbers do not read or that runs from one chain
    // into another is passed over.
    if (row.firstChain == row.lastChain && convertInteger(row.firstNumber, range.first) &&
        convertInteger(row.lastNumber, range.last) && range.first <= range.last) {
      ranges.push_back(range);
    }
  }
  return ranges;
}

bool isWaterOrIon(std::string_view residueName) {
  static constexpr std::array<std::string_view, 30> names = {
      "HOH", "WAT", "SOL", "H2O", "DOD", "D2O", "TIP", "TIP3", "TIP4", "T3P",
      "T4P", "SPC", "NA",  "CL",  "K",   "MG",  "CA",  "ZN",   "MN",   "FE",
      "CU",  "CO",  "NI",  "CD",  "BR",  "IOD", "LI",  "RB",   "CS",   "SR"};
  return std::find(names.begin(), names.end(), residueName) != names.end();
}

bool readStructureFacts(const std::string& name, StructureFacts& facts, std::string& problem) {
  std::string bytes;
  if (!readInput(name, bytes, problem)) {
    return false;
  }
  AtomTable table;
  if (!loadStructureBytes(bytes, table, problem)) {
    problem = inputName(name) + ": " + problem;
    return false;
  }
  facts = StructureFacts{};
  facts.atoms.reserve(table.size());
  bool first = true;
  std::int32_t runNumber = 0;
  for (const AtomRecord& atom : table.records()) {
    facts.atoms.push_back(placeOf(atom));
    if (first || atom.residueNumber != runNumber) {
      facts.residueRuns.push_back(placeOf(atom));
      runNumber = atom.residueNumber;
      first = false;
    }
  }
  facts.ranges = isMmcif(bytes) ? mmcifSecondaryRangesOf(bytes) : secondaryRangesOf(bytes);
  return true;
}

} // namespace kavri
