// What the trajectory readers share behind Trajectory.h: the file read at byte offsets through
// the platform (its length known from the system, or found by asking for one byte), the
// big-endian numbers of XDR, and one index and one decode function for each format.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "inputs/Trajectory.h"
#include "platform/Platform.h"

namespace kavri::trajectory {

/// One trajectory file opened for reading at offsets. Where the system does not tell a file's
/// length (the fake platform of the tests reads every file as a pipe would), `reaches` asks for
/// the last byte instead.
class ReadableFile {
public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  /// Opens `name` for reading. False with `problem` set to the system's reason.
  [[nodiscard]] bool open(const std::string& name, std::string& problem);
  void close();
  [[nodiscard]] bool isOpen() const { return handle_ != platform::noHandle; }

  /// Reads up to `count` bytes at `offset` into `into`; `got` is fewer only at the end of the
  /// file. False with `problem` set when the system refuses.
  [[nodiscard]] bool readAt(std::uint64_t offset, void* into, std::size_t count, std::size_t& got,
                            std::string& problem);

  /// Sets `yes` when the file holds at least `end` bytes. False with `problem` set when the
  /// system refuses.
  [[nodiscard]] bool reaches(std::uint64_t end, bool& yes, std::string& problem);

private:
  platform::Handle handle_ = platform::noHandle;
  bool sizeKnown_ = false;
  std::uint64_t size_ = 0;
};

/// The 32-bit unsigned number at `p`, most significant byte first (XDR's order).
inline std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::uint32_t littleEndian32(const unsigned char* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         std::uint32_t{p[0]};
}
inline std::int32_t bigEndianInt(const unsigned char* p) {
  return static_cast<std::int32_t>(bigEndian32(p));
}
inline float bigEndianFloat(const unsigned char* p) { return std::bit_cast<float>(bigEndian32(p)); }
inline double bigEndianDouble(const unsigned char* p) {
  return std::bit_cast<double>((std::uint64_t{bigEndian32(p)} << 32) | bigEndian32(p + 4));
}

/// "frame N: " for the frame of index `frame` (from 0): problems name frames from 1.
std::string framePrefix(std::size_t frame);

/// Reads exactly `count` bytes at `offset` into `bytes` (grown when too small, never shrunk).
/// False with `problem` set ("frame N: " and the reason) when the file is shorter or refuses.
[[nodiscard]] bool readFrameBytes(ReadableFile& file, std::size_t frame, std::uint64_t offset,
                                  std::size_t count, std::vector<unsigned char>& bytes,
                                  std::string& problem);

// One pair for each format. The index functions start at the file's first byte; the decode
// functions take the frame from the index and fill the first `atoms` atoms.
[[nodiscard]] bool indexXtc(ReadableFile& file, TrajectoryIndex& index, std::string& problem);
[[nodiscard]] bool decodeXtc(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
                             std::size_t atoms, std::span<float> xyz, FrameBox& box,
                             std::vector<unsigned char>& bytes, std::string& problem);
[[nodiscard]] bool indexTrr(ReadableFile& file, TrajectoryIndex& index, std::string& problem);
[[nodiscard]] bool decodeTrr(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
                             std::size_t atoms, std::span<float> xyz, FrameBox& box,
                             std::vector<unsigned char>& bytes, std::string& problem);
[[nodiscard]] bool indexDcd(ReadableFile& file, TrajectoryIndex& index, std::string& problem);
[[nodiscard]] bool decodeDcd(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
                             std::size_t atoms, std::span<float> xyz, FrameBox& box,
                             std::vector<unsigned char>& bytes, std::string& problem);

} // namespace kavri::trajectory
