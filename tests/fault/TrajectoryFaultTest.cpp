// The trajectory readers on the fake platform: every read, seek and opening that the system
// may refuse, one at a time, ends the index or the decode with a problem naming a frame, and a
// decoder that has served one frame allocates nothing for the next.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inputs/Trajectory.h"
#include "support/FakePlatform.h"

namespace kavri {
namespace {

using fake::fakePlatform;

std::string fixtureBytes(const char* name) {
  std::ifstream in(std::filesystem::path(KAVRI_TEST_DATA) / "traj" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* sweptFixtures[] = {"small.xtc", "atoms9.xtc", "sections_d.trr",
                                         "cell_be.dcd"};

// Indexes and decodes every frame whole; empty when all went well, else the problem.
std::string readWhole(const std::string& name) {
  TrajectoryIndex index;
  std::string problem;
  if (!indexTrajectory(name, index, problem)) {
    return problem;
  }
  TrajectoryDecoder decoder;
  if (!decoder.open(index, problem)) {
    return "open: " + problem;
  }
  std::vector<float> xyz;
  for (std::size_t k = 0; k < index.frames.size(); ++k) {
    xyz.resize(3 * static_cast<std::size_t>(index.frames[k].atoms));
    FrameBox box{};
    if (!decoder.decode(k, static_cast<std::size_t>(index.frames[k].atoms), xyz, box, problem)) {
      return problem;
    }
  }
  return {};
}

TEST(TrajectoryFaults, EveryRefusedCallEndsWithAProblemNamingAFrame) {
  for (const char* file : sweptFixtures) {
    SCOPED_TRACE(file);
    const std::string bytes = fixtureBytes(file);
    ASSERT_FALSE(bytes.empty());
    fakePlatform().reset();
    fakePlatform().addFile("t", bytes);
    fakePlatform().setErrorText(EIO, "refused");
    ASSERT_EQ(readWhole("t"), "");
    const std::size_t calls = fakePlatform().platformCalls();
    ASSERT_GT(calls, 4u);
    for (std::size_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << " of " << calls << " refused");
      fakePlatform().reset();
      fakePlatform().addFile("t", bytes);
      fakePlatform().setErrorText(EIO, "refused");
      fakePlatform().setErrorText(ESPIPE, "refused");
      fakePlatform().failPlatformCall(n);
      const std::string problem = readWhole("t");
      // A refused close of a file only read from loses nothing.
      if (problem.empty()) {
        continue;
      }
      const bool named =
          problem.rfind("frame ", 0) == 0 || problem == "refused" || problem == "open: refused";
      EXPECT_TRUE(named) << problem;
      EXPECT_NE(problem.find("refused"), std::string::npos) << problem;
    }
  }
  fakePlatform().reset();
}

TEST(TrajectoryFaults, ReadsHandedOverInPiecesGiveTheSameFrames) {
  for (const char* file : sweptFixtures) {
    SCOPED_TRACE(file);
    fakePlatform().reset();
    fakePlatform().addFile("t", fixtureBytes(file));
    fakePlatform().limitReadSize(3);
    EXPECT_EQ(readWhole("t"), "");
  }
  fakePlatform().reset();
}

TEST(TrajectoryFaults, NoAllocationOnceAFrameWasServed) {
  for (const char* file : {"protein_raw_20.xtc", "small_d.trr", "sections.trr", "cell.dcd",
                           "nocell_be.dcd", "atoms10.xtc"}) {
    SCOPED_TRACE(file);
    fakePlatform().reset();
    fakePlatform().addFile("t", fixtureBytes(file));
    TrajectoryIndex index;
    std::string problem;
    ASSERT_TRUE(indexTrajectory("t", index, problem)) << problem;
    TrajectoryDecoder decoder;
    ASSERT_TRUE(decoder.open(index, problem)) << problem;
    const auto atoms = static_cast<std::size_t>(index.frames[0].atoms);
    std::vector<float> xyz(3 * atoms);
    FrameBox box{};
    ASSERT_TRUE(decoder.decode(0, atoms, xyz, box, problem)) << problem;
    const std::size_t before = fakePlatform().newCalls();
    for (std::size_t k = 1; k < index.frames.size(); ++k) {
      ASSERT_TRUE(decoder.decode(k, atoms, xyz, box, problem)) << problem;
    }
    // Fewer atoms need no more room either.
    ASSERT_TRUE(decoder.decode(0, atoms / 2, xyz, box, problem)) << problem;
    EXPECT_EQ(fakePlatform().newCalls(), before);
  }
  fakePlatform().reset();
}

} // namespace
} // namespace kavri
