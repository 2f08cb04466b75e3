// kavri rmsf-trajectory: the RMSF of each atom (or residue) of a structure over the frames of
// a molecular-dynamics trajectory, each frame made whole and fitted onto the structure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "inputs/Trajectory.h"

namespace kavri {

/// A frame chosen for the sums: its file (from 0, in the order given) and its place there.
struct ChosenFrame {
  std::uint32_t file;
  std::uint32_t frame;
};

/// The frames of the consecutive parts `indexes` whose times lie between `firstTime` and
/// `lastTime` (ps, both taken; no bound where empty), then every `stride`-th of those from the
/// first. A frame of a later part whose time is not after the last frame of the parts before
/// it is left out.
std::vector<ChosenFrame> chooseFrames(std::span<const TrajectoryIndex> indexes,
                                      std::optional<double> firstTime,
                                      std::optional<double> lastTime, std::uint64_t stride);

/// Runs `kavri rmsf-trajectory WORDS...`; returns the exit status.
int runRmsfTrajectory(std::span<const std::string_view> words);

} // namespace kavri
