// The sums of a trajectory allocate nothing per frame: once a thread's summer and a block's
// sums are made, adding, merging and clearing frames takes no memory from the system, with a
// fit or without, frames made whole or as stored, with a box or without.
#include <gtest/gtest.h>

#include <vector>

#include "reports/RmsfAccumulator.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

TEST(RmsfAccumulatorFaults, NoAllocationPerFrame) {
  std::vector<double> reference;
  for (int i = 0; i < 301; ++i) {
    reference.insert(reference.end(), {0.15 * (i % 10), 0.4 * (i / 10 % 10), 0.3 * (i / 100)});
  }
  const std::vector<double> masses(301, 12.011);
  const BoxVectors box = {3, 0, 0, 0, 3, 0, 1.5, 1.5, 2.1};
  for (const FitChoice choice : {FitChoice{true, true}, FitChoice{false, true},
                                 FitChoice{true, false}, FitChoice{false, false}}) {
    SCOPED_TRACE(testing::Message() << "fit " << choice.fit << ", whole " << choice.whole);
    const RmsfReference fitted(reference, masses, choice);
    FrameSummer summer(fitted);
    RmsfSums block(301), total(301);
    std::vector<float> frame(reference.begin(), reference.end());
    std::vector<double> rmsf(301);
    const std::size_t before = fakePlatform().newCalls();
    for (int f = 0; f < 20; ++f) {
      frame[3 * (f % 301)] += 3.0f; // an atom one box length away
      summer.addFrame(frame, f % 2 == 0 ? box : BoxVectors{}, block);
      if (f % 8 == 7) {
        total.merge(block);
        block.clear();
      }
    }
    total.rmsf(rmsf);
    EXPECT_EQ(fakePlatform().newCalls(), before);
  }
}

} // namespace
} // namespace kavri
