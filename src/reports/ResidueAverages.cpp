// The residue averages: one pass over the table in file order, summing each run of consecutive
// atoms that share a residue number, one report line per run.
#include "reports/ResidueAverages.h"

#include <string_view>

#include "fixedcol/FixedFieldWriter.h"

namespace kavri {
namespace {

// "    5  20.00": residue number, mean B-factor.
constexpr Field plainResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 2)};
// "   12  23.46 GLY  A": the same, then the residue name and chain of the run's last atom.
constexpr Field namedResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 2),
                                        skipField(1),    textField(3), skipField(2),
                                        textField(1)};
// "   12 0.0871": residue number, mean RMSF in nm.
constexpr Field rmsfResidueLayout[] = {integerField(5), skipField(1), fixedField(6, 4)};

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

void writeLine(FixedFieldWriter& writer, LineForm form, const ResidueMean& line,
               const AtomRecord& lastAtom) {
  switch (form) {
  case LineForm::Plain: {
    const FieldValue values[] = {line.residueNumber, line.mean};
    writer.writeFields(plainResidueLayout, values);
    break;
  }
  case LineForm::Named: {
    const FieldValue values[] = {line.residueNumber, line.mean,
                                 std::string_view(lastAtom.residueName, 3),
                                 std::string_view(&lastAtom.chain, 1)};
    writer.writeFields(namedResidueLayout, values);
    break;
  }
  case LineForm::Rmsf: {
    const FieldValue values[] = {line.residueNumber, line.mean};
    writer.writeFields(rmsfResidueLayout, values);
    break;
  }
  case LineForm::None:
    break;
  }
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
  return {accumulator.residueNumber, accumulator.sum / static_cast<double>(accumulator.atomCount)};
}

void writeResidueAverages(const AtomTable& table, AveragedValue value, StreamNumber stream,
                          char letter) {
  const LineForm form = lineFormOf(value, letter);
  if (form == LineForm::None) {
    return;
  }
  FixedFieldWriter writer(stream);
  ResidueAccumulator accumulator;
  ResidueMean finished{};
  for (std::size_t position = 1; position <= table.size(); ++position) {
    const AtomRecord& atom = table.at(position);
    const float atomValue = value == AveragedValue::BFactor ? atom.bFactor : atom.rmsf;
    if (addAtom(accumulator, atom.residueNumber, atomValue, finished)) {
      writeLine(writer, form, finished, table.at(position - 1));
    }
  }
  if (accumulator.runBegun) {
    writeLine(writer, form, runInHand(accumulator), table.at(table.size()));
  }
}

} // namespace kavri
