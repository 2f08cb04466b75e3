// What the three trajectory fuzz targets share: arbitrary bytes as a file of the fake platform,
// indexed and every frame decoded through the real readers, held to what the index promises.
#pragma once

#include <cstddef>
#include <string_view>

#include "inputs/Trajectory.h"

namespace kavri::fuzz {

/// Indexes `bytes` as a trajectory file and decodes its frames whole and in part. Checks: a
/// refusal is one line naming a frame (or the empty file); an index holds frames that lie in
/// the file one after another; a frame decodes, or its problem names it; the first atoms of a
/// frame that decodes whole are the same bits when decoded alone. `format` is called with each
/// index for the checks of one format.
void fuzzTrajectory(std::string_view bytes,
                    void (*format)(const TrajectoryIndex& index, std::string_view bytes));

} // namespace kavri::fuzz
