// Tells kavri's three reports apart by the layout of their lines, and hands back each line's
// number (residue number or atom serial) and the six characters of its value as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavri {

/// What a report holds, told by its layout.
enum class ReportKind {
  Empty,         ///< no line at all (the report of a structure without atom lines)
  ResidueMean,   ///< "    5  20.00" or "    5 0.0871", with no line that tells which
  BResidue,      ///< "    5  20.00": mean B-factor per residue run
  BResidueNamed, ///< "    5  20.00 GLY  A": the same with residue name and chain
  RmsfResidue,   ///< "    5 0.0871": mean RMSF per residue run, in nm
  RmsfAtomic,    ///< "    1   0.0872": RMSF per atom, in nm
};

/// One line of a report.
struct ReportLine {
  std::int32_t number = 0;      ///< residue number, or atom serial
  std::string_view value;       ///< its six characters, as written; a TSV cell as it stands
  char chain = ' ';             ///< with names and chains only
  std::string_view residueName; ///< with names and chains only: its three columns
  std::size_t lineNumber = 0;
  std::int32_t atoms = 0;   ///< a residue row of a tab-separated report: its atom count
  char insertionCode = ' '; ///< a residue row of a tab-separated report: its insertion code
};

/// What a report file holds, as read.
struct ReportContents {
  ReportKind kind = ReportKind::Empty;
  int decimals = 2;    ///< of the values: 2 for B-factors, 4 for RMSF values
  bool chains = false; ///< the lines carry chains: with names and chains, or a TSV report
  std::vector<ReportLine> lines;
};

/// Reads the lines of a report text, in the report's columns or in its tab-separated form (told
/// by its header line). False with `problem` set, naming `name` and the first line that fits
/// none of the layouts or does not fit the layout of the lines before it.
[[nodiscard]] bool readReport(std::string_view bytes, const std::string& name,
                              ReportContents& report, std::string& problem);

/// The value of a report line as a number; false for the values that are no number to draw:
/// asterisks, NaN and infinities.
bool valueOf(std::string_view value, int decimals, double& number);

} // namespace kavri
