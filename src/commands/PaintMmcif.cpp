// The rows come from the mmCIF reader together with the place of each row's B_iso_or_equiv value
// in the file; the copy is the file's bytes with each of those values replaced by the report
// value of its unit, trimmed of its leading blanks (" 37.13" becomes "37.13"). The columns of a
// loop are separated by blanks, so a value of another length leaves the file as valid as it was.
#include "commands/PaintMmcif.h"

#include <algorithm>
#include <vector>

#include "commands/CommandFiles.h"
#include "inputs/AtomTable.h"
#include "inputs/MmcifReader.h"
#include "inputs/StructureReader.h"

namespace kavri {

bool paintMmcifPass(std::string_view structure, const ReportContents& report,
                    const PaintNames& names, std::string* out, std::string& problem) {
  AtomTable table;
  MmcifProblem unreadable;
  std::vector<CifValueSpan> bValues;
  // Without an _atom_site loop there is no row to paint: the file is copied as it is, and the
  // pairing tells a report of atoms that are not there.
  switch (readMmcif(structure, table, unreadable, &bValues)) {
  case MmcifOutcome::Read:
  case MmcifOutcome::NoAtomSiteLoop:
    break;
  case MmcifOutcome::Malformed:
    problem = quoted(names.structure) + ": line " + std::to_string(unreadable.line) + ": " +
              unreadable.reason;
    return false;
  case MmcifOutcome::NoMemory:
    problem = quoted(names.structure) + ": " + std::string(noMemoryForAtomTable);
    return false;
  }
  PaintPairing pairing(report, names);
  std::size_t copied = 0;  // bytes of the structure already in the copy
  std::size_t counted = 0; // the line count stands at this offset
  std::size_t lineNumber = 1;
  for (std::size_t i = 0; i < bValues.size(); ++i) {
    const CifValueSpan span = bValues[i];
    for (; counted < span.offset; ++counted) {
      lineNumber += structure[counted] == '\n' ? 1 : 0;
    }
    if (span.length == 0) {
      problem = quoted(names.structure) + " has no _atom_site.B_iso_or_equiv column to paint";
      return false;
    }
    if (!pairing.add(table.at(i + 1), lineNumber, problem) || !pairing.valuePaintable(problem)) {
      return false;
    }
    if (out != nullptr && pairing.line() != nullptr) {
      std::string_view value = pairing.line()->value;
      value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
      out->append(structure.substr(copied, span.offset - copied));
      out->append(value);
      copied = span.offset + span.length;
    }
  }
  if (!pairing.finish(problem)) {
    return false;
  }
  if (out != nullptr) {
    out->append(structure.substr(copied));
  }
  return true;
}

} // namespace kavri
