// Merges an RMSF profile (an .xvg of per-atom values, or kavri's own per-atom report) into the
// atom table: header lines skipped, then one value per line, matched to atoms by position.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "fixedcol/FixedFieldReader.h"
#include "inputs/AtomTable.h"
#include "run/FileStreams.h"

namespace kavri {

/// Stores the profile open on `stream` into the RMSF fields of `table`. Raises report 24 when
/// the profile ends before its first data line.
void mergeProfile(StreamNumber stream, AtomTable& table);

/// Stores the profile read by `reader`, before its first line, into the RMSF fields of `table`.
/// False when the profile ends before its first data line; a refused read raises its report.
[[nodiscard]] bool mergeProfile(FixedFieldReader& reader, AtomTable& table);

/// What a profile holds, read by the rules of the merge.
struct ProfileSurvey {
  bool residueAxis = false;  ///< a header line labels the x-axis "Residue" (gmx rmsf -res)
  bool bFactors = false;     ///< its title or y-axis says it holds B-factors (gmx rmsf -q)
  std::size_t dataLines = 0; ///< from the first line after the header lines to the end of data
  std::size_t firstUnreadableLine = 0; ///< the file's line number of the first data line whose
                                       ///< columns 9-14 do not convert; 0 for none
};

/// Reads the whole bytes of a profile without storing anything.
ProfileSurvey surveyProfile(std::string_view bytes);

/// Reads the profile of `reader`, before its first line, to its end into `survey`: what it holds
/// and, with `values`, the value of every data line that reads (in order, until the first that
/// does not). False when a read is refused (the reader's source tells why).
[[nodiscard]] bool surveyProfile(FixedFieldReader& reader, ProfileSurvey& survey,
                                 std::vector<float>* values);

/// Reads the value of one data line: columns 9-14 as ever, except on a line whose atom number is
/// wider than its columns 1-5 ("100000   0.1833", as gmx rmsf writes from the 100,000th atom
/// on), which is read by its blank-separated numbers.
[[nodiscard]] ReadOutcome readProfileValue(std::string_view line, float& value);

} // namespace kavri
