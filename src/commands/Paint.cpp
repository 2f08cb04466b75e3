// Painting walks the structure's lines as the structure reader does, finds the residue runs as
// the residue averages do (or takes every atom for the per-atom report), and pairs them with the
// report's lines in order. A first pass only checks that report and structure belong together;
// the second writes the copy, so a refused pair never creates a file.
#include "commands/Paint.h"

#include <array>
#include <string>

#include "commands/CommandFiles.h"
#include "commands/CommandIo.h"
#include "commands/CommandOptions.h"
#include "commands/ReportLines.h"
#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "inputs/StructureReader.h"
#include "reports/ResidueAverages.h"

namespace kavri {
namespace {

constexpr std::string_view command = "paint";

// The B-factor columns, 61-66, as 0-based offsets.
constexpr std::size_t valueColumn = 60;
constexpr std::size_t valueWidth = 6;

struct PaintNames {
  std::string structure;
  std::string report;
};

std::string lineOf(std::size_t number, const std::string& name) {
  return "line " + std::to_string(number) + " of " + quoted(name);
}

// The atom line with the value in columns 61-66; a line shorter than 66 columns gets blanks up
// to the value, and the columns after 66 stay as they were.
template <typename Out> void appendPainted(Out& out, const TextLine& line, std::string_view value) {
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
// `Out` is the ReplacingWriter of an output file, or the text for standard output.
template <typename Out>
bool paintPass(std::string_view structure, const ReportContents& report, const PaintNames& names,
               Out* out, std::string& problem) {
  const bool byResidue = report.kind != ReportKind::RmsfAtomic;
  const std::string_view unitName = byResidue ? "residue run" : "atom";
  const std::string_view numberName = byResidue ? "residue" : "serial";
  TextLines lines(structure);
  TextLine line;
  ResidueAccumulator runs;
  std::size_t units = 0;
  std::size_t firstExtraLine = 0; // the structure line of the first unit beyond the report
  std::int32_t firstExtraNumber = 0;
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
    if (report.kind == ReportKind::Empty) {
      problem = quoted(names.report) + " is empty, but " + quoted(names.structure) +
                " has atom lines, the first at line " + std::to_string(line.number);
      return false;
    }
    // Read as the structure reader reads it: a line whose numbers fail to convert keeps what
    // it read before the failing field, and 0 after, as its slot in the table would.
    AtomRecord atom = clearedAtomRecord();
    const auto into = destinationsOf(atom);
    (void)convertFields(line.text, atomLinePlan, into);
    bool beginsUnit = true;
    std::int32_t number = atom.serial;
    if (byResidue) {
      const bool begun = runs.runBegun;
      ResidueMean finished{};
      beginsUnit = addAtom(runs, atom.residueNumber, 0.0f, finished) || !begun;
      number = atom.residueNumber;
    }
    if (beginsUnit) {
      ++units;
      if (units == report.lines.size() + 1) {
        firstExtraLine = line.number;
        firstExtraNumber = number;
      }
      if (units <= report.lines.size() && report.lines[units - 1].number != number) {
        const ReportLine& paired = report.lines[units - 1];
        problem = std::string(unitName) + " " + std::to_string(units) + " of " +
                  quoted(names.structure) + " (line " + std::to_string(line.number) + ") is " +
                  std::string(numberName) + " " + std::to_string(number) + ", but " +
                  lineOf(paired.lineNumber, names.report) + " is " + std::string(numberName) + " " +
                  std::to_string(paired.number);
        return false;
      }
    }
    if (out != nullptr && units <= report.lines.size()) {
      appendPainted(*out, line, report.lines[units - 1].value);
    }
  }
  if (report.kind != ReportKind::Empty && units != report.lines.size()) {
    const std::string counts =
        quoted(names.report) + " has " + std::to_string(report.lines.size()) +
        (report.lines.size() == 1 ? " line, but " : " lines, but ") + quoted(names.structure) +
        " has " + std::to_string(units) + " " + std::string(unitName) + "s";
    if (units > report.lines.size()) {
      problem = counts + ": " + std::string(unitName) + " " +
                std::to_string(report.lines.size() + 1) + " (line " +
                std::to_string(firstExtraLine) + ", " + std::string(numberName) + " " +
                std::to_string(firstExtraNumber) + ") has no line in the report";
    } else {
      const ReportLine& extra = report.lines[units];
      problem = counts + ": " + lineOf(extra.lineNumber, names.report) + " (" +
                std::string(numberName) + " " + std::to_string(extra.number) + ") has no " +
                std::string(unitName) + " in the structure";
    }
    return false;
  }
  if (out != nullptr) {
    out->append(lines.rest()); // after a Ctrl+Z line: no reader goes there, so it stays as it is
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
  std::string problem;
  if (!parseCommandArguments(arguments, outputOption, parsed, problem)) {
    return usageError(command, problem);
  }
  if (parsed.help) {
    return commandHelp(command);
  }
  if (parsed.operands.size() != 2) {
    return usageError(command, "STRUCTURE and REPORT are needed, and nothing else");
  }
  if (!parsed.output) {
    return usageError(command, "-o OUTPUT is needed");
  }
  const std::string& output = *parsed.output;
  const PaintNames names{parsed.operands[0], parsed.operands[1]};
  FileBytes structure;
  FileBytes reportBytes;
  if (!structure.read(names.structure, problem) || !reportBytes.read(names.report, problem)) {
    return refuse(problem);
  }
  for (const std::string* input : {&names.structure, &names.report}) {
    if (output != "-" && isSameFile(output, *input)) {
      return refuse("the output " + quoted(output) + " is the " +
                    (input == &names.structure ? "structure " : "report ") + quoted(*input) +
                    " itself; name another file");
    }
  }
  ReportContents report;
  if (!readReport(reportBytes.view(), names.report, report, problem) ||
      !paintPass<std::string>(structure.view(), report, names, nullptr, problem)) {
    return refuse(problem);
  }
  if (output == "-") {
    std::string painted;
    if (!paintPass(structure.view(), report, names, &painted, problem)) {
      return refuse(problem);
    }
    return writeOutput(output, painted, problem) ? 0 : problem.empty() ? 1 : refuse(problem);
  }
  ReplacingWriter out(output);
  if (!out.open(problem)) {
    return refuse(problem);
  }
  if (!paintPass(structure.view(), report, names, &out, problem) || !out.commit(problem)) {
    return refuse(problem);
  }
  return 0;
}

} // namespace kavri
