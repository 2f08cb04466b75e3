// Every frame of every .xtc and .trr fixture decoded by kavri and by GROMACS' own library
// (read_first_frame / read_next_frame of libgromacs, single precision): the same atoms, steps,
// times, boxes and coordinates, bit for bit. Built only where libgromacs-dev is installed.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gromacs/fileio/oenv.h"
#include "gromacs/fileio/trxio.h"
#include "gromacs/trajectory/trajectoryframe.h"
#include "inputs/Trajectory.h"

namespace kavri {
namespace {

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 count as different, while a NaN
// matches a NaN with the same bits.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Looks only at the traj folder itself, not its subfolders, and matches the extensions exactly, in
// lower case.
std::vector<std::string> fixtures() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KAVRI_TEST_DATA) / "traj")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".xtc" || extension == ".trr") {
      names.push_back(entry.path().string());
    }
  }
  // directory_iterator gives no fixed order, so sorting keeps the order of files the same from run
  // to run.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(GromacsFrames, EveryFrameBitForBit) {
  gmx_output_env_t* oenv = nullptr;
  output_env_init_default(&oenv);
  const std::vector<std::string> names = fixtures();
  // Without a minimum count, an empty folder would leave the loop below nothing to compare and the
  // test would pass.
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TrajectoryIndex index;
    std::string problem;
    ASSERT_TRUE(indexTrajectory(name, index, problem)) << problem;
    TrajectoryDecoder decoder;
    ASSERT_TRUE(decoder.open(index, problem)) << problem;

    t_trxstatus* status = nullptr;
    t_trxframe frame;
    clear_trxframe(&frame, true);
    bool more = read_first_frame(oenv, &status, name.c_str(), &frame, TRX_NEED_X);
    // Declared outside the loop because its final value, the number of frames GROMACS read, is
    // compared with the index afterwards.
    std::size_t k = 0;
    std::size_t differ = 0;
    std::vector<float> xyz;
    for (; more; ++k, more = read_next_frame(oenv, status, &frame)) {
      SCOPED_TRACE(testing::Message() << "frame " << k);
      // Must stop the test before index.frames[k] reads past the end; the opposite case, an index
      // with too many frames, shows in the count after the loop.
      ASSERT_LT(k, index.frames.size());
      const TrajectoryFrame& described = index.frames[k];
      EXPECT_EQ(described.atoms, frame.natoms);
      EXPECT_EQ(described.step, frame.step);
      EXPECT_EQ(static_cast<float>(described.time), frame.time);
      const auto atoms = static_cast<std::size_t>(frame.natoms);
      // Zeroed for every frame, so coordinates left from the previous frame cannot pass for
      // decoded ones.
      xyz.assign(3 * atoms, 0.0f);
      FrameBox box{};
      ASSERT_TRUE(decoder.decode(k, atoms, xyz, box, problem)) << problem;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          // A frame without a box is expected to decode as nine zeros. The box is flat, row by
          // row: i = 1, j = 2 is element 5.
          const double expected = frame.bBox ? static_cast<double>(frame.box[i][j]) : 0.0;
          EXPECT_EQ(box[static_cast<std::size_t>(3 * i + j)], expected) << "box " << i << j;
        }
      }
      for (std::size_t a = 0; a < atoms; ++a) {
        for (int d = 0; d < 3; ++d) {
          // Each mismatch adds 1, so a badly decoded file gives one failure with a total instead
          // of one per coordinate.
          differ += bitsOf(xyz[3 * a + static_cast<std::size_t>(d)]) != bitsOf(frame.x[a][d]);
        }
      }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(k, index.frames.size());
    close_trx(status);
    done_frame(&frame);
  }
  output_env_done(oenv);
}

} // namespace
} // namespace kavri
