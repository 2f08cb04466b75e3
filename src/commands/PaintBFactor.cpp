// The B-factor is formed from the report's decimal text, read exactly as a double, and rounded
// half to even as every Fixed field is: 0.0738 nm gives 8 pi^2 / 3 * 0.738^2 = 14.3349... and
// "14.33". gmx rmsf -oq forms its B-factors from the RMSF before the .xvg rounds it to four
// decimals, so the two may differ in the last digit: by at most 0.26 * RMSF (in nm) + 0.01.
#include "commands/PaintBFactor.h"

#include <charconv>
#include <numbers>

#include "commands/CommandFiles.h"
#include "reports/TsvRows.h"

namespace kavri {
namespace {

// Columns 61-66 hold six characters: "999.99" is the widest B-factor with two decimals.
constexpr std::size_t columnsWidth = 6;

// The report's text read exactly; false for what is no finite number.
bool rmsfOf(const ReportLine& line, int decimals, double& rmsf) {
  double checked = 0.0;
  if (!valueOf(line.value, decimals, checked)) {
    return false;
  }
  std::string_view text = line.value;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const auto read = std::from_chars(text.data(), text.data() + text.size(), rmsf);
  if (read.ec != std::errc{}) {
    rmsf = checked; // a form from_chars does not take: the reader's value
  }
  return true;
}

} // namespace

double bFactorOfRmsf(double rmsfNm) {
  const double angstroms = 10.0 * rmsfNm;
  return 8.0 * std::numbers::pi * std::numbers::pi / 3.0 * angstroms * angstroms;
}

bool paintBFactors(ReportContents& report, const PaintNames& names, bool fixedColumns,
                   std::vector<std::string>& texts, std::string& problem) {
  switch (report.kind) {
  case ReportKind::Empty:
  case ReportKind::RmsfResidue:
  case ReportKind::RmsfAtomic:
    break;
  case ReportKind::BResidue:
  case ReportKind::BResidueNamed:
    problem = quoted(names.report) +
              " is a report of B-factors, already in square angstroms; --b-factor turns RMSF "
              "values (nm) into B-factors";
    return false;
  case ReportKind::ResidueMean:
    problem = quoted(names.report) +
              " holds no value that tells B-factors from RMSF values; --b-factor needs RMSF "
              "values (nm)";
    return false;
  }
  texts.clear();
  texts.reserve(report.lines.size()); // the lines' views stay on these texts
  for (ReportLine& line : report.lines) {
    double rmsf = 0.0;
    if (!rmsfOf(line, report.decimals, rmsf)) {
      continue; // refused by the painting, naming its line, as any value that is no number
    }
    std::string text;
    appendTsvFixed(text, bFactorOfRmsf(rmsf), 2);
    text.pop_back(); // the cell's tab
    if (fixedColumns && text.size() > columnsWidth) {
      problem = "line " + std::to_string(line.lineNumber) + " of " + quoted(names.report) +
                ": its RMSF " + std::string(line.value.substr(line.value.find_first_not_of(' '))) +
                " nm is a B-factor of " + text + ", wider than columns 61-66 of " +
                quoted(names.structure);
      return false;
    }
    texts.push_back(std::move(text));
    line.value = texts.back();
  }
  return true;
}

} // namespace kavri
