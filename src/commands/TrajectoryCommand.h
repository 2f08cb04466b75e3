// kavri rmsf-trajectory: the RMSF of each atom (or residue) of a structure over the frames of
// a molecular-dynamics trajectory, each frame made whole and fitted onto the structure.
#pragma once

#include <span>
#include <string_view>

namespace kavri {

/// Runs `kavri rmsf-trajectory WORDS...`; returns the exit status.
int runRmsfTrajectory(std::span<const std::string_view> words);

} // namespace kavri
