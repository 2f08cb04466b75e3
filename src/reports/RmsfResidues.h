// The per-residue RMSF of a run of atoms, made from its atoms' RMSF in either of two ways: the
// plain mean (what rmsf-residue has always written), or the square root of the mass-weighted
// mean of their squared fluctuations, which is what gmx rmsf -res prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fixedcol/FixedFieldWriter.h"
#include "inputs/AtomTable.h"

namespace kavri {

/// How a residue's RMSF is made from its atoms'.
enum class RmsfMean {
  Plain,   ///< sum(RMSF) / atoms, as rmsf-residue has always averaged
  MassMsf, ///< sqrt(sum(m RMSF^2) / sum(m)), the mean gmx rmsf -res prints
};

/// One residue run and its RMSF.
struct RmsfResidue {
  std::int32_t residueNumber;
  double rmsf;
  std::int32_t atomCount;
  std::size_t lastAtom; ///< the run's last atom, its position in the table from 1
};

/// Every residue run of `table` (consecutive atoms with one residue number, as every residue
/// report groups them) with its RMSF from the atoms' `rmsf`. `masses` holds one mass an atom
/// and is read for MassMsf only; a run whose masses sum to 0 gets NaN.
std::vector<RmsfResidue> rmsfResidues(const AtomTable& table, RmsfMean mean,
                                      std::span<const double> masses);

/// One line per residue, in rmsf-residue.txt's layout, or with `names` with the residue name
/// and chain of the run's last atom ("   12 0.0871 GLY  A").
void writeRmsfResidues(const AtomTable& table, std::span<const RmsfResidue> residues, bool names,
                       FixedFieldWriter& writer);

/// The same as tab-separated rows under a header line, LF-ended: residue number, residue name,
/// chain, atom count and the residue's RMSF, headed mean_rmsf_nm or mass_weighted_rmsf_nm.
void writeRmsfResiduesTsv(const AtomTable& table, std::span<const RmsfResidue> residues,
                          RmsfMean mean, std::string& text);

} // namespace kavri
