// The residue averages: one pass over the table in file order, summing each run of consecutive
// atoms that share a residue number, one report line per run.
#include "reports/ResidueAverages.h"

#include <string_view>

#include "fixedcol/FieldLayout.h"
#include "fixedcol/FixedFieldWriter.h"
#include "reports/TsvRows.h"

namespace kavri {
namespace {

// The line layouts (plainResidueLayout, namedResidueLayout, rmsfResidueLayout) come from
// fixedcol/FieldLayout.h.

enum class LineForm { Plain, Named, Rmsf, None };

LineForm lineFormOf(AveragedValue value, char letter) {
  if (value == AveragedValue::Rmsf) {
    return LineForm::Rmsf; // the letter is asked in mode 1 only
  }
  switch (letter) {
  case 'N':
  case 'n':
    return LineForm::Plain;
  case 'Y':
  case 'y':
    return LineForm::Named;
  default:
    // Any other letter runs the pass without writing, on purpose: the report stays empty.
    return LineForm::None;
  }
}

// The layouts' fields formed one after the other, as the writer forms each layout's line,
// without its walk over the layout: Integer 5, Skip 1 and Fixed 6.2 or 6.4, then for the
// named line Skip 1, Text 3, Skip 2 and Text 1; CR LF at the end.
static_assert(nominalWidth(plainResidueLayout) == 12 && nominalWidth(rmsfResidueLayout) == 12 &&
              plainResidueLayout[2].decimals == 2 && rmsfResidueLayout[2].decimals == 4 &&
              nominalWidth(namedResidueLayout) == 19 && namedResidueLayout[4].width == 3 &&
              namedResidueLayout[6].width == 1);

void writeLine(FixedFieldWriter& writer, LineForm form, const ResidueMean& line,
               std::string_view residueName, char chain) {
  if (form == LineForm::None) {
    return;
  }
  char text[24];
  char* end = formatIntegerInto(text, line.residueNumber, 5);
  *end++ = ' ';
  end = formatFixedInto(end, line.mean, 6, form == LineForm::Rmsf ? 4 : 2);
  if (form == LineForm::Named) {
    *end++ = ' ';
    end = formatTextInto(end, residueName, 3);
    *end++ = ' ';
    *end++ = ' ';
    *end++ = chain;
  }
  *end++ = '\r';
  *end++ = '\n';
  writer.writeLine(text, static_cast<std::size_t>(end - text));
}

} // namespace

bool addAtom(ResidueAccumulator& accumulator, std::int32_t residueNumber, float value,
             ResidueMean& finished) {
  if (accumulator.runBegun && residueNumber == accumulator.residueNumber) {
    ++accumulator.atomCount;
    accumulator.sum += static_cast<double>(value);
    return false;
  }
  // Whether a run is in hand is kept apart from the residue number, so a run of residue 0
  // gets its line like any other: 3, 3, 0, 0, 4 gives lines for 3, 0 and 4.
  const bool hadRun = accumulator.runBegun;
  if (hadRun) {
    finished = runInHand(accumulator);
  }
  accumulator.runBegun = true;
  accumulator.residueNumber = residueNumber;
  accumulator.atomCount = 1;
  accumulator.sum = static_cast<double>(value);
  return hadRun;
}

ResidueMean runInHand(const ResidueAccumulator& accumulator) {
  return {accumulator.residueNumber, accumulator.sum / static_cast<double>(accumulator.atomCount),
          accumulator.atomCount};
}

void writeResidueAverages(const AtomTable& table, AveragedValue value, StreamNumber stream,
                          char letter) {
  FixedFieldWriter writer(stream);
  writeResidueAverages(table, value, writer, letter);
}

void writeResidueAverages(const AtomTable& table, AveragedValue value, FixedFieldWriter& writer,
                          char letter) {
  const LineForm form = lineFormOf(value, letter);
  if (form == LineForm::None) {
    return;
  }
  forEachResidueRun(table, value, [&](const ResidueMean& line, const AtomRecord& lastAtom) {
    writeLine(writer, form, line, std::string_view(lastAtom.residueName, 3), lastAtom.chain);
  });
}

void writeResidueLine(FixedFieldWriter& writer, AveragedValue value, char letter,
                      const ResidueMean& line, std::string_view residueName, char chain) {
  writeLine(writer, lineFormOf(value, letter), line, residueName, chain);
}

void appendResidueTsvHeader(std::string& text, AveragedValue value) {
  text += "residue\tresidue_name\tchain\tinsertion_code\tmodel\tatoms\t";
  text += value == AveragedValue::BFactor ? "mean_b_factor\n" : "mean_rmsf_nm\n";
}

void appendResidueTsvRow(std::string& text, AveragedValue value, const ResidueMean& line,
                         std::string_view residueName, std::string_view chain, char insertionCode,
                         std::int32_t model) {
  appendTsvInteger(text, line.residueNumber);
  appendTsvText(text, residueName);
  appendTsvText(text, chain);
  appendTsvText(text, std::string_view(&insertionCode, 1));
  appendTsvInteger(text, model);
  appendTsvInteger(text, line.atomCount);
  appendTsvFixed(text, line.mean, value == AveragedValue::BFactor ? 2 : 4);
  text.back() = '\n';
}

// "5\tGLY\tA\t\t1\t3\t20.00": the columns of the report line with name and chain, and the count.
void writeResidueAveragesTsv(const AtomTable& table, AveragedValue value, std::string& text) {
  appendResidueTsvHeader(text, value);
  forEachResidueRun(table, value, [&](const ResidueMean& line, const AtomRecord& lastAtom) {
    appendResidueTsvRow(text, value, line, std::string_view(lastAtom.residueName, 3),
                        std::string_view(&lastAtom.chain, 1), lastAtom.insertionCode, 1);
  });
}

} // namespace kavri
