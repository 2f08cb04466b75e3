// The frames rmsf-trajectory takes from the parts of a run: the bounds compared as gmx -b and
// -e compare them (in 32 bits, both taken), the stride counted over the frames in range, and a
// part that repeats the frame its predecessor ended with.
#include "commands/TrajectoryCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kavri {
namespace {

// A part of `count` frames every 0.1 ps from `start`, times as mdrun stores them (32 bits).
TrajectoryIndex part(int first, int count) {
  TrajectoryIndex index;
  for (int i = first; i < first + count; ++i) {
    TrajectoryFrame frame;
    frame.step = 50 * i;
    frame.time = static_cast<double>(static_cast<float>(0.1 * i));
    frame.atoms = 10;
    index.frames.push_back(frame);
  }
  return index;
}

struct ChoiceCase {
  const char* name;
  std::vector<std::pair<int, int>> parts; // first frame, count
  std::optional<double> begin, end;
  std::uint64_t stride;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected; // file, frame
};

TEST(ChooseFrames, TakesFramesAsGmxDoes) {
  const ChoiceCase cases[] = {
      {"every frame", {{0, 3}}, {}, {}, 1, {{0, 0}, {0, 1}, {0, 2}}},
      {"both bounds taken", {{0, 10}}, 0.3, 0.6, 1, {{0, 3}, {0, 4}, {0, 5}, {0, 6}}},
      // 0.300000015 is above the frame's 0.30000001192 in double, but its float is 0.3f.
      {"bounds in 32 bits", {{0, 10}}, 0.300000015, 0.6, 1, {{0, 3}, {0, 4}, {0, 5}, {0, 6}}},
      {"just above in 32 bits", {{0, 10}}, 0.30000003, 0.5, 1, {{0, 4}, {0, 5}}},
      {"between two frames", {{0, 10}}, 0.25, 0.35, 1, {{0, 3}}},
      {"none in range", {{0, 10}}, 2.0, 3.0, 1, {}},
      {"stride from the first in range", {{0, 10}}, 0.2, {}, 3, {{0, 2}, {0, 5}, {0, 8}}},
      {"parts in turn", {{0, 3}, {3, 2}}, {}, {}, 1, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}},
      // A continued run writes the checkpoint's frame (0.2 ps) again at the start of part 2.
      {"a repeated frame once",
       {{0, 3}, {2, 3}},
       {},
       {},
       1,
       {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}}},
      {"stride across parts", {{0, 3}, {2, 3}}, {}, {}, 2, {{0, 0}, {0, 2}, {1, 2}}},
      {"a part wholly repeated", {{0, 4}, {0, 4}}, {}, {}, 1, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"an empty part between", {{0, 2}, {0, 0}, {2, 1}}, {}, {}, 1, {{0, 0}, {0, 1}, {2, 0}}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TrajectoryIndex> parts;
    for (auto [first, count] : c.parts) {
      parts.push_back(part(first, count));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chosen;
    for (const ChosenFrame& frame : chooseFrames(parts, c.begin, c.end, c.stride)) {
      chosen.emplace_back(frame.file, frame.frame);
    }
    EXPECT_EQ(chosen, c.expected);
  }
}

} // namespace
} // namespace kavri
