// The profile reader: skips the "@" and "#" header lines of an .xvg (or nothing, for kavri's
// own per-atom report) and stores the value of columns 9-14 of each following line into the
// RMSF of the atom at the same position.
#include "inputs/ProfileReader.h"

#include "fixedcol/FixedFieldReader.h"

namespace kavri {
namespace {

constexpr Field headerTestLayout[] = {textField(1)};

// Columns 1-8 (the profile's own atom number, not read) skipped, the value in columns 9-14.
// kavri's per-atom report puts its value in the same columns.
constexpr Field valueLayout[] = {skipField(8), fixedField(6, 4)};

constexpr FieldPlan headerTestPlan = compilePlan(headerTestLayout);
constexpr FieldPlan valuePlan = compilePlan(valueLayout);

} // namespace

void mergeProfile(StreamNumber stream, AtomTable& table) {
  FixedFieldReader reader(stream);

  // Unguarded on purpose: a profile that ends before its first data line ends the run with
  // report 24 for the profile's stream. An empty line reads as a blank and ends the skip.
  char first = ' ';
  const Destination header[] = {Destination(&first)};
  do {
    (void)reader.readFields(headerTestPlan, header, Guard::Unguarded);
  } while (first == '@' || first == '#');
  reader.stepBack();

  // Values go to atoms by position. The merge ends at the first line that is not read Ok (the
  // end of the file, or columns 9-14 that do not convert, which leaves the reader's failure
  // value in that atom), or once every atom has its value. Atoms the profile does not reach
  // keep the NaN the table started with, so their residues average to NaN.
  for (std::size_t position = 1; position <= table.size(); ++position) {
    const Destination value[] = {Destination(table.at(position).rmsf)};
    ReadOutcome outcome = reader.readFields(valuePlan, value, Guard::Guarded);
    if (outcome == ReadOutcome::ReadFailure) {
      // On purpose: a failing disk is not the end of the profile, whose residues would
      // otherwise show NaN in a report announced as finished.
      reader.raiseLastFailure();
    }
    if (outcome != ReadOutcome::Ok) {
      break;
    }
  }
}

} // namespace kavri
