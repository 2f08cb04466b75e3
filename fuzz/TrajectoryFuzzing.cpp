// The shared run of the trajectory fuzz targets.
#include "TrajectoryFuzzing.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace kavri::fuzz {

namespace {

// Large enough for every frame of the seeds; frames beyond it are decoded as the first ones.
constexpr std::size_t framesDecoded = 16;

// Bits are compared so that equal NaNs match and zeros of different sign do not. A count of zero
// returns early because an empty vector's data() may be null, which memcmp must not be given.
bool sameBits(const float* a, const float* b, std::size_t count) {
  return count == 0 || std::memcmp(a, b, count * sizeof(float)) == 0;
}

} // namespace

void fuzzTrajectory(std::string_view bytes,
                    void (*format)(const TrajectoryIndex& index, std::string_view bytes)) {
  resetPlatform();
  fake::fakePlatform().addFile("t", std::string(bytes));
  TrajectoryIndex index;
  std::string problem;
  if (!indexTrajectory("t", index, problem)) {
    check(
        problem.find('\n') == std::string::npos &&
            (problem.starts_with("frame ") || problem.starts_with("the file is empty")),
        [&] { return "a refusal names a frame: " + problem; }, bytes);
    return;
  }
  check(!index.frames.empty(), "an index holds a frame", bytes);
  // The end of the frame before. Gaps between frames are allowed, overlaps are not.
  std::uint64_t end = 0;
  for (const TrajectoryFrame& frame : index.frames) {
    check(frame.offset >= end && frame.bytes > 0 && frame.offset + frame.bytes <= bytes.size() &&
              frame.atoms >= 0,
          "the frames lie in the file, in order", bytes);
    end = frame.offset + frame.bytes;
  }
  format(index, bytes);

  TrajectoryDecoder decoder;
  check(decoder.open(index, problem), "the indexed file opens", bytes);
  std::vector<float> whole;
  std::vector<float> part;
  for (std::size_t k = 0; k < std::min(index.frames.size(), framesDecoded); ++k) {
    const auto atoms = static_cast<std::size_t>(index.frames[k].atoms);
    whole.assign(3 * atoms, 0.0f);
    FrameBox box{};
    const std::string prefix = "frame " + std::to_string(k + 1) + ": ";
    // A refusal is a valid outcome for arbitrary bytes, provided its message names the frame
    // counted from 1; the run then goes on to the next frame.
    if (!decoder.decode(k, atoms, whole, box, problem)) {
      check(
          problem.starts_with(prefix) && problem.find('\n') == std::string::npos,
          [&] { return "a refused decode names its frame: " + problem; }, bytes);
      continue;
    }
    // For 10 atoms this tries 5, 9 and 1. The cap below turns the 1 into 0 for a frame without
    // atoms.
    for (std::size_t n : {atoms / 2, atoms > 0 ? atoms - 1 : 0, std::size_t{1}}) {
      n = std::min(n, atoms);
      // Three extra floats of -1 follow the n atoms asked for. The first of them must still be -1
      // after the decode, which shows that nothing was written just past the end.
      part.assign(3 * n + 3, -1.0f);
      FrameBox partBox{};
      check(
          decoder.decode(k, n, part, partBox, problem),
          [&] { return "a frame that decodes whole decodes in part: " + problem; }, bytes);
      check(sameBits(part.data(), whole.data(), 3 * n) && part[3 * n] == -1.0f &&
                std::memcmp(&box, &partBox, sizeof box) == 0,
            "the first atoms alone are those of the whole frame, and no more", bytes);
    }
  }
  FrameBox box{};
  // Frames are counted from 0 here, so the number of frames is the first index out of range, and
  // it must be refused even when no atoms are asked for.
  check(!decoder.decode(index.frames.size(), 0, whole, box, problem), "no frame past the last one",
        bytes);
}

} // namespace kavri::fuzz
