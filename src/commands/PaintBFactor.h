// paint --b-factor: the RMSF values of a report (nm) turned into the B-factors they stand for,
// B = 8 pi^2 / 3 * (10 RMSF)^2 in square angstroms with two decimals, so that the painted column
// holds what viewers and other tools expect of a B column.
#pragma once

#include <string>
#include <vector>

#include "commands/PaintPairing.h"
#include "commands/ReportLines.h"

namespace kavri {

/// The B-factor of an RMSF of `rmsfNm` nanometres, in square angstroms.
double bFactorOfRmsf(double rmsfNm);

/// Replaces the value of every line of `report` by its B-factor, two decimals, kept in `texts`;
/// a value that is no number (NaN, asterisks) stays as it stands, for the
/// painting to refuse. `fixedColumns` for a PDB
/// structure, whose columns 61-66 hold at most 999.99. False with `problem` set for a report of
/// B-factors (already square angstroms), one whose values do not tell their unit, and a
/// B-factor too wide for the columns, naming its report line.
[[nodiscard]] bool paintBFactors(ReportContents& report, const PaintNames& names, bool fixedColumns,
                                 std::vector<std::string>& texts, std::string& problem);

} // namespace kavri
