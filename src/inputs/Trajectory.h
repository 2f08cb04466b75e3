// Trajectory files as the RMSF of a run reads them: the frames of .xtc, .trr and .dcd files
// indexed from their headers alone, then decoded one frame at a time, each only up to the last
// atom that is needed. Coordinates come out in nm whatever the file stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kavri {

namespace trajectory {
class ReadableFile;
} // namespace trajectory

enum class TrajectoryFormat { Xtc, Trr, Dcd };

/// One frame as its header describes it, before any coordinate is decoded.
struct TrajectoryFrame {
  std::uint64_t offset = 0; ///< where the frame starts in its file
  std::uint64_t bytes = 0;  ///< the frame's length in the file, header included
  std::int64_t step = 0;    ///< the integration step
  double time = 0;          ///< ps
  std::int32_t atoms = 0;   ///< the atoms the frame holds
};

/// Every frame of one trajectory file, in file order, with what its format needs to decode them.
struct TrajectoryIndex {
  std::string name; ///< the file's name, as the user gave it
  TrajectoryFormat format = TrajectoryFormat::Xtc;
  std::vector<TrajectoryFrame> frames;
  // What a format keeps for all of its frames (byte order, precision, unit cell), set by the
  // reader that made the index and read only by it.
  std::uint32_t formatFlags = 0;
  std::uint64_t formatValue = 0;
};

/// Tells the format of the file by its content, and reads every frame header. Every header field
/// is checked before anything is sized from it. False with `problem` set (one line without the
/// file's name, naming the frame where there is one) for a file that is cut, empty or foreign.
/// Problems name frames from 1 ("frame 12: the file ends inside the frame"); frame 1 for a
/// foreign file. A .trr frame without coordinates (velocities or forces alone) is left out of
/// the index, as GROMACS' tools step over it; a .dcd file with fixed atoms is refused.
[[nodiscard]] bool indexTrajectory(const std::string& name, TrajectoryIndex& index,
                                   std::string& problem);

/// The periodic box of a frame, nm: one row per box vector (a, b, c); all zero when the file
/// stores none.
using FrameBox = std::array<double, 9>;

/// One open trajectory file that decodes frames; each thread holds one of its own.
class TrajectoryDecoder {
public:
  TrajectoryDecoder();
  ~TrajectoryDecoder();
  TrajectoryDecoder(const TrajectoryDecoder&) = delete;
  TrajectoryDecoder& operator=(const TrajectoryDecoder&) = delete;

  /// Opens the file that `index` describes. False with `problem` set when it cannot be opened.
  [[nodiscard]] bool open(const TrajectoryIndex& index, std::string& problem);

  /// Decodes the first `atoms` atoms of frame `frame` (from 0) into `xyz` (3 floats an atom,
  /// nm) and `box`. Nothing is allocated once the decoder has served a frame of this size. False
  /// with `problem` set for a frame that is cut or malformed, or holds fewer atoms.
  [[nodiscard]] bool decode(std::size_t frame, std::size_t atoms, std::span<float> xyz,
                            FrameBox& box, std::string& problem);

private:
  const TrajectoryIndex* index_ = nullptr;
  std::unique_ptr<trajectory::ReadableFile> file_;
  std::vector<unsigned char> bytes_; // the frame's bytes as stored
};

} // namespace kavri
