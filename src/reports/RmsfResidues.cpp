// The residue runs of the RMSF reports. The plain mean is the one pass of the residue averages
// itself, so its lines are those of rmsf-residue to the byte; the mass-weighted one sums
// m RMSF^2 and m over the same runs in 64 bits.
#include "reports/RmsfResidues.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "fixedcol/FieldLayout.h"
#include "reports/ResidueAverages.h"
#include "reports/TsvRows.h"

namespace kavri {

// Residue 5 of two atoms, RMSF 0.05 and 0.10 nm, masses 14.007 (N) and 1.008 (H): plain
// (0.05 + 0.10) / 2 = 0.075; mass-weighted sqrt((14.007 * 0.0025 + 1.008 * 0.01) / 15.015)
// = 0.0548, nearer the heavy atom's value.
std::vector<RmsfResidue> rmsfResidues(const AtomTable& table, RmsfMean mean,
                                      std::span<const double> masses) {
  std::vector<RmsfResidue> residues;
  if (mean == RmsfMean::Plain) {
    std::size_t lastAtom = 0;
    forEachResidueRun(table, AveragedValue::Rmsf,
                      [&](const ResidueMean& run, const AtomRecord& last) {
                        lastAtom = static_cast<std::size_t>(&last - table.records().data()) + 1;
                        residues.push_back({run.residueNumber, run.mean, run.atomCount, lastAtom});
                      });
    return residues;
  }
  std::size_t first = 1;
  while (first <= table.size()) {
    const std::int32_t number = table.at(first).residueNumber;
    std::size_t end = first;
    double weighted = 0.0;
    double mass = 0.0;
    while (end <= table.size() && table.at(end).residueNumber == number) {
      const double rmsf = static_cast<double>(table.at(end).rmsf);
      weighted += masses[end - 1] * rmsf * rmsf;
      mass += masses[end - 1];
      ++end;
    }
    const double value =
        mass > 0 ? std::sqrt(weighted / mass) : std::numeric_limits<double>::quiet_NaN();
    residues.push_back({number, value, static_cast<std::int32_t>(end - first), end - 1});
    first = end;
  }
  return residues;
}

void writeRmsfResidues(const AtomTable& table, std::span<const RmsfResidue> residues, bool names,
                       FixedFieldWriter& writer) {
  for (const RmsfResidue& residue : residues) {
    if (names) {
      const AtomRecord& last = table.at(residue.lastAtom);
      const FieldValue values[] = {residue.residueNumber, residue.rmsf,
                                   std::string_view(last.residueName, 3),
                                   std::string_view(&last.chain, 1)};
      writer.writeFields(namedRmsfResidueLayout, values);
    } else {
      const FieldValue values[] = {residue.residueNumber, residue.rmsf};
      writer.writeFields(rmsfResidueLayout, values);
    }
  }
}

// "5\tGLY\tA\t2\t0.0548".
void writeRmsfResiduesTsv(const AtomTable& table, std::span<const RmsfResidue> residues,
                          RmsfMean mean, std::string& text) {
  text += mean == RmsfMean::Plain ? "residue\tresidue_name\tchain\tatoms\tmean_rmsf_nm\n"
                                  : "residue\tresidue_name\tchain\tatoms\tmass_weighted_rmsf_nm\n";
  for (const RmsfResidue& residue : residues) {
    const AtomRecord& last = table.at(residue.lastAtom);
    appendTsvInteger(text, residue.residueNumber);
    appendTsvText(text, std::string_view(last.residueName, 3));
    appendTsvText(text, std::string_view(&last.chain, 1));
    appendTsvInteger(text, residue.atomCount);
    appendTsvFixed(text, residue.rmsf, 4);
    text.back() = '\n';
  }
}

} // namespace kavri
