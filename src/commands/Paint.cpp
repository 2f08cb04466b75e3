// Painting walks the structure's lines as the structure reader does, finds the residue runs as
// the residue averages do (or takes every atom for the per-atom report), and pairs them with the
// report's lines in order. A first pass only checks that report and structure belong together;
// the second writes the copy, so a refused pair never creates a file.
#include "commands/Paint.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "commands/PaintBFactor.h"
#include "commands/PaintMmcif.h"
#include "commands/PaintPairing.h"
#include "commands/ReportLines.h"
#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "inputs/MmcifReader.h"
#include "inputs/StructureReader.h"

namespace kavri {
namespace {

constexpr std::string_view command = "paint";

// The B-factor columns, 61-66, as 0-based offsets, where the structure reader takes them from.
constexpr std::size_t valueColumn = columnsOfValue(atomLineLayout, atomLineBFactor).column;
constexpr std::size_t valueWidth = columnsOfValue(atomLineLayout, atomLineBFactor).width;

// The atom line with the value in columns 61-66; a line shorter than 66 columns gets blanks up
// to the value, and the columns after 66 stay as they were. A shorter value (a cell of a
// tab-separated report, "20.00") stands right-justified, as the report's columns hold it.
template <typename Out> void appendPainted(Out& out, const TextLine& line, std::string_view cell) {
  char justified[valueWidth];
  std::memset(justified, ' ', valueWidth);
  std::memcpy(justified + valueWidth - cell.size(), cell.data(), cell.size());
  const std::string_view value(justified, valueWidth);
  std::string_view text = line.text;
  if (text.size() >= valueColumn + valueWidth) {
    out.append(text.substr(0, valueColumn));
    out.append(value);
    out.append(text.substr(valueColumn + valueWidth));
  } else {
    out.append(text.substr(0, valueColumn));
    if (text.size() < valueColumn) {
      out.append(std::string(valueColumn - text.size(), ' '));
    }
    out.append(value);
  }
  out.append(line.end);
}

// One pass over the structure: checks every pairing of unit (residue run or atom) and report
// line and, with `out`, writes the painted copy. False with `problem` at the first place where
// report and structure disagree.
// `Out` is the painted copy's CommandOutput, which takes it whole or not at all.
template <typename Out>
bool paintPass(std::string_view structure, const ReportContents& report, const PaintNames& names,
               Out* out, std::string& problem) {
  PaintPairing pairing(report, names);
  TextLines lines(structure);
  TextLine line;
  while (lines.next(line)) {
    char recordName[6];
    const Destination nameInto[] = {Destination(recordName)};
    (void)convertFields(line.text, recordNamePlan, nameInto); // a Text field cannot fail
    if (!isAtomLine(recordName)) {
      if (out != nullptr) {
        out->append(line.text);
        out->append(line.end);
      }
      continue;
    }
    // Read as the structure reader reads it: a line whose numbers fail to convert keeps what
    // it read before the failing field, and 0 after, as its slot in the table would.
    AtomRecord atom = clearedAtomRecord();
    const auto into = destinationsOf(atom);
    (void)convertFields(line.text, atomLinePlan, into);
    if (!pairing.add(atom, line.number, problem) || !pairing.valuePaintable(problem)) {
      return false;
    }
    // A value of a tab-separated report has no width of its own: one wider than the columns
    // is refused rather than cut.
    if (pairing.line() != nullptr && pairing.line()->value.size() > valueWidth) {
      problem = "line " + std::to_string(pairing.line()->lineNumber) + " of " +
                quoted(names.report) + ": its value " + std::string(pairing.line()->value) +
                " does not fit columns 61-66 of " + quoted(names.structure);
      return false;
    }
    if (out != nullptr && pairing.line() != nullptr) {
      appendPainted(*out, line, pairing.line()->value);
    }
  }
  if (!pairing.finish(problem)) {
    return false;
  }
  if (out != nullptr) {
    out->append(lines.rest()); // after a Ctrl+Z line: no reader goes there, so it stays as it is
  }
  return true;
}

// One pass over the structure in its own format: an mmCIF file is painted in its values, a
// fixed-column one in its columns.
template <typename Out>
bool paintStructure(std::string_view structure, const ReportContents& report,
                    const PaintNames& names, Out* out, std::string& problem) {
  if (!isMmcif(structure)) {
    return paintPass(structure, report, names, out, problem);
  }
  std::string painted;
  if (!paintMmcifPass(structure, report, names, out != nullptr ? &painted : nullptr, problem)) {
    return false;
  }
  if (out != nullptr) {
    out->append(painted);
  }
  return true;
}

int refuse(const std::string& problem) {
  sayProblem(command, problem);
  return 1;
}

} // namespace

int runPaint(std::span<const std::string_view> arguments) {
  CommandArguments parsed;
  if (int status = 0; !readCommandWords(command, arguments, parsed, status)) {
    return status;
  }
  if (parsed.operands.size() != 2) {
    return usageError(command, "STRUCTURE and REPORT are needed, and nothing else");
  }
  if (!parsed.has(outputOption)) {
    return usageError(command, "-o OUTPUT is needed");
  }
  const std::string output = *parsed.value(outputOption);
  std::string problem;
  const PaintNames names{parsed.operands[0], parsed.operands[1]};
  if (names.structure == "-" && names.report == "-") {
    return usageError(command, "standard input can be read only once");
  }
  // The structure is copied byte for byte, so UTF-16 (which would be narrowed) is refused.
  FileBytes structure;
  FileBytes reportBytes;
  if (!structure.read(names.structure, problem, TextRules::Copying) ||
      !reportBytes.read(names.report, problem)) {
    return refuse(problem);
  }
  for (const std::string* input : {&names.structure, &names.report}) {
    if (output != "-" && *input != "-" && isSameFile(output, *input)) {
      return refuse("the output " + quoted(output) + " is the " +
                    (input == &names.structure ? "structure " : "report ") + quoted(*input) +
                    " itself; name another file");
    }
  }
  ReportContents report;
  std::vector<std::string> bFactors; // with --b-factor, the texts the report's lines hold
  if (!readReport(reportBytes.view(), names.report, report, problem) ||
      (parsed.has(bFactorOption) &&
       !paintBFactors(report, names, !isMmcif(structure.view()), bFactors, problem)) ||
      !paintStructure<std::string>(structure.view(), report, names, nullptr, problem)) {
    return refuse(problem);
  }
  CommandOutput out(output);
  if (!out.open(problem) || !paintStructure(structure.view(), report, names, &out, problem) ||
      !out.commit(problem)) {
    return problem.empty() ? 1 : refuse(problem); // no problem: the reader went away
  }
  return 0;
}

} // namespace kavri
