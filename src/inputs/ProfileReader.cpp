// The profile reader: skips the "@" and "#" header lines of an .xvg (or nothing, for kavri's
// own per-atom report) and stores the value of columns 9-14 of each following line into the
// RMSF of the atom at the same position.
#include "inputs/ProfileReader.h"

#include <cstring>

#include "fixedcol/FieldConversion.h"
#include "fixedcol/FixedFieldReader.h"
#include "fixedcol/PlainNumbers.h"
#include "run/Ascii.h"
#include "run/FatalReport.h"

namespace kavri {
namespace {

// The value layout, columns 9-14 of each data line, is profileValueLayout of FieldLayout.h; it
// is read with its plan, compiled once.
constexpr FieldPlan valuePlan = compilePlan(profileValueLayout);

// The label of a header line, `@    xaxis  label "Residue"`: the text after "@", the axis
// (xaxis, yaxis, or title, which has no "label" word) and its words; empty for another line.
std::string_view labelOf(std::string_view line, std::string_view axis) {
  std::size_t at = line.find_first_not_of(' ', 1);
  if (at == std::string_view::npos || line.substr(at, axis.size()) != axis) {
    return {};
  }
  at = line.find_first_not_of(' ', at + axis.size());
  if (axis != "title") {
    if (at == std::string_view::npos || line.substr(at, 5) != "label") {
      return {};
    }
    at = line.find_first_not_of(' ', at + 5);
  }
  return at == std::string_view::npos ? std::string_view() : line.substr(at);
}

// True for the header line of a per-residue profile, whose x-axis label begins with "Residue".
bool labelsResidues(std::string_view line) {
  return labelOf(line, "xaxis").starts_with("\"Residue");
}

bool containsNoCase(std::string_view text, std::string_view lower) {
  for (std::size_t at = 0; at + lower.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < lower.size() && lowerAscii(text[at + i]) == lower[i]) {
      ++i;
    }
    if (i == lower.size()) {
      return true;
    }
  }
  return false;
}

// True for a header line that says the values are B-factors: gmx rmsf given -q writes
// `@    title "B-Factors"` and `@    yaxis  label "(A\b\S\So\N\S2\N)"` (square angstroms).
bool labelsBFactors(std::string_view line) {
  const std::string_view title = labelOf(line, "title");
  const std::string_view yaxis = labelOf(line, "yaxis");
  return containsNoCase(title, "b-factor") || containsNoCase(yaxis, "b-factor") ||
         yaxis.find("\\S2\\N") != std::string_view::npos;
}

// Reads the "@" and "#" header lines and steps back to the first line after them, which begins
// with any other character, a blank included (an empty line reads as a blank). False when the
// data ends first (`EndOfFile`), or a read is refused (`ReadFailure`). With `survey`, notes
// what the labels say and counts the lines read in `dataLines`, the first data line included.
ReadOutcome skipHeader(FixedFieldReader& reader, ProfileSurvey* survey) {
  std::string_view line;
  do {
    ReadOutcome outcome = reader.readLine(line);
    if (outcome != ReadOutcome::Ok) {
      return outcome;
    }
    if (survey != nullptr) {
      ++survey->dataLines;
      if (line.starts_with('@')) {
        survey->residueAxis = survey->residueAxis || labelsResidues(line);
        survey->bFactors = survey->bFactors || labelsBFactors(line);
      }
    }
  } while (line.starts_with('@') || line.starts_with('#'));
  reader.stepBack();
  return ReadOutcome::Ok;
}

} // namespace

// "100000   0.1833": the atom number fills columns 1-6, so columns 9-14 hold " 0.183", which
// is not the value; its second word is. Only a number of six digits or more is wide: one of
// five digits or fewer that blanks push into column 6 ("   486 82") is no such number, and its
// line, like every other, is read by its columns as ever.
ReadOutcome readProfileValue(std::string_view line, float& value) {
  // Only a number that begins before column 6 and reaches it may be wide: a line whose column 6
  // is no digit goes straight to its columns.
  const bool mayBeWide = line.size() > 5 && line[5] >= '0' && line[5] <= '9';
  const std::size_t first = mayBeWide ? line.find_first_not_of(' ') : std::string_view::npos;
  if (first != std::string_view::npos && first < 5) {
    std::size_t end = first;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
      ++end;
    }
    if (end - first >= 6 && (end == line.size() || line[end] == ' ')) {
      const std::size_t start = line.find_first_not_of(' ', end);
      const std::string_view word = start == std::string_view::npos
                                        ? std::string_view()
                                        : line.substr(start, line.find(' ', start) - start);
      return !word.empty() && convertFixed(word, 4, value) ? ReadOutcome::Ok
                                                           : ReadOutcome::ConversionError;
    }
  }
  // The common line first: columns 9-14 in the plain form, read as the plan's plain reading
  // reads them; any other line by the plan, which reads the rest by the rules.
  static_assert(profileValueLayout[0].kind == FieldKind::Skip && profileValueLayout[0].width == 8 &&
                profileValueLayout[1].width == 6 && profileValueLayout[1].decimals == 4);
  if (line.size() >= 14) {
    char word[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(word, line.data() + 8, 6);
    if (readPlainFixed(word, 6, 4, value)) {
      return ReadOutcome::Ok;
    }
  }
  const Destination into[] = {Destination(value)};
  return convertFields(line, valuePlan, into);
}

void mergeProfile(StreamNumber stream, AtomTable& table) {
  FixedFieldReader reader(stream);
  // A profile that ends before its first data line ends the run with report 24 for the
  // profile's stream, as an unguarded read would.
  if (!mergeProfile(reader, table)) {
    raiseFatal(Report::EndOfFileDuringRead, stream);
  }
}

bool mergeProfile(FixedFieldReader& reader, AtomTable& table) {
  const ReadOutcome header = skipHeader(reader, nullptr);
  if (header == ReadOutcome::ReadFailure) {
    reader.raiseLastFailure();
  }
  if (header != ReadOutcome::Ok) {
    return false;
  }

  // Values go to atoms by position. The merge ends at the first line that is not read Ok (the
  // end of the file, or columns 9-14 that do not convert, which leaves the reader's failure
  // value in that atom), or once every atom has its value. Atoms the profile does not reach
  // keep the NaN the table started with, so their residues average to NaN.
  if (table.size() == 0) {
    return true;
  }
  std::size_t position = 1;
  const ReadOutcome outcome = reader.sweepLines([&](std::string_view line) {
    if (readProfileValue(line, table.at(position).rmsf) != ReadOutcome::Ok) {
      return false;
    }
    return ++position <= table.size();
  });
  if (outcome == ReadOutcome::ReadFailure) {
    // On purpose: a failing disk is not the end of the profile, whose residues would
    // otherwise show NaN in a report announced as finished.
    reader.raiseLastFailure();
  }
  return true;
}

ProfileSurvey surveyProfile(std::string_view bytes) {
  FixedFieldReader reader(bytes);
  ProfileSurvey survey;
  (void)surveyProfile(reader, survey, nullptr); // bytes in memory are never refused
  return survey;
}

bool surveyProfile(FixedFieldReader& reader, ProfileSurvey& survey, std::vector<float>* values) {
  survey = ProfileSurvey{};
  const ReadOutcome header = skipHeader(reader, &survey);
  if (header != ReadOutcome::Ok) {
    survey.dataLines = 0;
    return header != ReadOutcome::ReadFailure;
  }
  // The skip counted the header lines and the first data line, which it stepped back from.
  std::size_t lineNumber = survey.dataLines - 1;
  survey.dataLines = 0;
  for (;;) {
    std::string_view line;
    ReadOutcome outcome = reader.readLine(line);
    if (outcome == ReadOutcome::ReadFailure) {
      return false;
    }
    if (outcome != ReadOutcome::Ok) {
      return true; // the end of the data
    }
    float value = 0.0f;
    outcome = readProfileValue(line, value);
    ++lineNumber;
    ++survey.dataLines;
    if (outcome == ReadOutcome::ConversionError && survey.firstUnreadableLine == 0) {
      survey.firstUnreadableLine = lineNumber;
    }
    if (values != nullptr && survey.firstUnreadableLine == 0) {
      values->push_back(value);
    }
  }
}

} // namespace kavri
