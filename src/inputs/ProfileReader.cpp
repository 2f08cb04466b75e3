// The profile reader: skips the "@" and "#" header lines of an .xvg (or nothing, for kavri's
// own per-atom report) and stores the value of columns 9-14 of each following line into the
// RMSF of the atom at the same position.
#include "inputs/ProfileReader.h"

#include "fixedcol/FixedFieldReader.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

// The value layout, columns 9-14 of each data line, is profileValueLayout of FieldLayout.h; it
// is read with its plan, compiled once.
constexpr FieldPlan valuePlan = compilePlan(profileValueLayout);

// A header line as far as its x-axis label goes: `@    xaxis  label "Residue"`.
constexpr Field headerLineLayout[] = {textField(64)};

constexpr FieldPlan headerTestPlan = compilePlan(headerTestLayout);
constexpr FieldPlan headerLinePlan = compilePlan(headerLineLayout);

// True for the header line of a per-residue profile, whose x-axis label begins with "Residue".
bool labelsResidues(std::string_view line) {
  std::size_t at = line.find_first_not_of(' ', 1);
  if (at == std::string_view::npos || line.substr(at, 5) != "xaxis") {
    return false;
  }
  at = line.find_first_not_of(' ', at + 5);
  if (at == std::string_view::npos || line.substr(at, 5) != "label") {
    return false;
  }
  at = line.find_first_not_of(' ', at + 5);
  return at != std::string_view::npos && line.substr(at).starts_with("\"Residue");
}

// Reads the "@" and "#" header lines and steps back to the first line after them, which begins
// with any other character, a blank included (an empty line reads as a blank). False when the
// data ends first. With `survey`, notes a per-residue label and counts the lines read in
// `dataLines`, the first data line included.
bool skipHeader(FixedFieldReader& reader, ProfileSurvey* survey) {
  char line[64];
  const Destination header[] = {Destination(line)};
  do {
    ReadOutcome outcome = reader.readFields(survey == nullptr ? headerTestPlan : headerLinePlan,
                                            header, Guard::Guarded);
    if (outcome == ReadOutcome::ReadFailure) {
      reader.raiseLastFailure();
    }
    if (outcome != ReadOutcome::Ok) {
      return false; // a Text field always converts: this is the end of the data
    }
    if (survey != nullptr) {
      ++survey->dataLines;
      survey->residueAxis =
          survey->residueAxis || (line[0] == '@' && labelsResidues(std::string_view(line, 64)));
    }
  } while (line[0] == '@' || line[0] == '#');
  reader.stepBack();
  return true;
}

} // namespace

void mergeProfile(StreamNumber stream, AtomTable& table) {
  FixedFieldReader reader(stream);
  // A profile that ends before its first data line ends the run with report 24 for the
  // profile's stream, as an unguarded read would.
  if (!mergeProfile(reader, table)) {
    raiseFatal(Report::EndOfFileDuringRead, stream);
  }
}

bool mergeProfile(FixedFieldReader& reader, AtomTable& table) {
  if (!skipHeader(reader, nullptr)) {
    return false;
  }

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
  return true;
}

ProfileSurvey surveyProfile(std::string_view bytes) {
  ProfileSurvey survey;
  FixedFieldReader reader(bytes);
  if (!skipHeader(reader, &survey)) {
    survey.dataLines = 0;
    return survey;
  }
  // The skip counted the header lines and the first data line, which it stepped back from.
  std::size_t lineNumber = survey.dataLines - 1;
  survey.dataLines = 0;
  for (;;) {
    float value = 0.0f;
    const Destination into[] = {Destination(value)};
    ReadOutcome outcome = reader.readFields(valuePlan, into, Guard::Guarded);
    if (outcome != ReadOutcome::Ok && outcome != ReadOutcome::ConversionError) {
      break; // the end of the data; bytes in memory are never refused
    }
    ++lineNumber;
    ++survey.dataLines;
    if (outcome == ReadOutcome::ConversionError && survey.firstUnreadableLine == 0) {
      survey.firstUnreadableLine = lineNumber;
    }
  }
  return survey;
}

} // namespace kavri
