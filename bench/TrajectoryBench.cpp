// Decoding speed of the trajectory readers on the sample run's 50 frames of 10,813 atoms
// (tests/data/traj/protein_whole_50.xtc): whole frames, the first atoms only, and the index.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inputs/Trajectory.h"

namespace {

std::string sample() {
  return (std::filesystem::path(KAVRI_TEST_DATA) / "traj" / "protein_whole_50.xtc").string();
}

// Indexing and opening happen before the timed loop, so the time covers decoding alone; each
// iteration decodes every frame in order into the same buffer.
void decodeFrames(benchmark::State& state, std::size_t atoms) {
  kavri::TrajectoryIndex index;
  std::string problem;
  kavri::TrajectoryDecoder decoder;
  // The decoder opens only after indexing succeeds, and problem carries the message of whichever
  // step failed.
  if (!kavri::indexTrajectory(sample(), index, problem) || !decoder.open(index, problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  // Caps the request at the first frame's atom count: SIZE_MAX becomes 10,813 on the sample,
  // giving 32,439 floats, while 1000 stays and gives 3,000. Uncapped, 3 * atoms would overflow for
  // SIZE_MAX.
  atoms = std::min<std::size_t>(atoms, static_cast<std::size_t>(index.frames[0].atoms));
  std::vector<float> xyz(3 * atoms);
  kavri::FrameBox box{};
  for (auto _ : state) {
    for (std::size_t k = 0; k < index.frames.size(); ++k) {
      if (!decoder.decode(k, atoms, xyz, box, problem)) {
        state.SkipWithError(problem.c_str());
        return;
      }
      benchmark::DoNotOptimize(xyz.data());
    }
  }
  // Items are frames, so 10 iterations over 50 frames count as 500.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * index.frames.size()));
}

void BM_XtcDecodeWholeFrames(benchmark::State& state) { decodeFrames(state, SIZE_MAX); }
void BM_XtcDecodeFirst1000Atoms(benchmark::State& state) { decodeFrames(state, 1000); }

void BM_XtcIndex(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh index each iteration keeps earlier results out, and its construction and destruction
    // are timed too.
    kavri::TrajectoryIndex index;
    std::string problem;
    if (!kavri::indexTrajectory(sample(), index, problem)) {
      state.SkipWithError(problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(index.frames.data());
  }
}

} // namespace

BENCHMARK(BM_XtcDecodeWholeFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XtcDecodeFirst1000Atoms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XtcIndex)->Unit(benchmark::kMicrosecond);
