// The one door to the trajectory formats: the file's first bytes tell which reader indexes it
// (XDR's magic numbers 1995 for .xtc and 1993 for .trr, big-endian; a first Fortran record of 84
// bytes, in either byte order, for .dcd), never its name's extension. Also the file read at
// offsets that every reader goes through.
#include <algorithm>

#include "inputs/Trajectory.h"
#include "inputs/TrajectoryFormats.h"

namespace kavri {

namespace trajectory {

ReadableFile::~ReadableFile() { close(); }

// Closes a file still open first, so one object can serve several files in turn. After a failed
// open the handle stays at noHandle, which `isOpen` reports as closed.
bool ReadableFile::open(const std::string& name, std::string& problem) {
  close();
  const platform::OpenResult opened =
      platform::openFile(name, platform::OpenHow::Existing, platform::Access::ReadOnly);
  if (opened.error != 0) {
    problem = platform::errorText(opened.error);
    return false;
  }
  handle_ = opened.handle;
  // Asked anew for each file, because the answer decides how `readAt` and `reaches` treat the end:
  // by comparing with `size_`, or by trying to read.
  sizeKnown_ = platform::sizeHint(handle_, size_);
  return true;
}

void ReadableFile::close() {
  // The destructor and `open` both come through here, so a second call must find noHandle and do
  // nothing rather than close the same handle twice.
  if (handle_ != platform::noHandle) {
    (void)platform::closeFile(handle_); // only read from: nothing is lost
    handle_ = platform::noHandle;
  }
}

bool ReadableFile::readAt(std::uint64_t offset, void* into, std::size_t count, std::size_t& got,
                          std::string& problem) {
  got = 0;
  // At or past a known end there is nothing to fetch; this counts as success with `got` 0, which
  // callers read as the end of the file.
  if (sizeKnown_ && offset >= size_) {
    return true;
  }
  if (const int error = platform::seekTo(handle_, offset); error != 0) {
    problem = platform::errorText(error);
    return false;
  }
  auto* to = static_cast<unsigned char*>(into);
  // One system read may deliver less than asked, so the loop goes on until `count` bytes are in or
  // a read brings none. Only that empty read means the end.
  while (got < count) {
    const platform::IoResult read = platform::readBytes(handle_, to + got, count - got);
    if (read.error != 0) {
      problem = platform::errorText(read.error);
      return false;
    }
    if (read.count == 0) {
      break;
    }
    got += read.count;
  }
  return true;
}

bool ReadableFile::reaches(std::uint64_t end, bool& yes, std::string& problem) {
  if (sizeKnown_ || end == 0) {
    yes = end <= size_ || end == 0;
    return true;
  }
  // With the length unknown, the byte at `end - 1` stands for it: a file of 100 bytes yields byte
  // 99 for `end` 100, but nothing for `end` 101. `end` 0 was answered above, so the subtraction
  // cannot wrap.
  unsigned char last = 0;
  std::size_t got = 0;
  if (!readAt(end - 1, &last, 1, got, problem)) {
    return false;
  }
  yes = got == 1;
  return true;
}

std::string framePrefix(std::size_t frame) { return "frame " + std::to_string(frame + 1) + ": "; }

bool readFrameBytes(ReadableFile& file, std::size_t frame, std::uint64_t offset, std::size_t count,
                    std::vector<unsigned char>& bytes, std::string& problem) {
  // The buffer keeps its largest size, so after a shorter frame its tail still holds older bytes.
  // Callers must go by `count`, not by `bytes.size()`.
  if (bytes.size() < count) {
    bytes.resize(count);
  }
  std::size_t got = 0;
  std::string reason;
  if (!file.readAt(offset, bytes.data(), count, got, reason)) {
    problem = framePrefix(frame) + reason;
    return false;
  }
  if (got < count) {
    problem = framePrefix(frame) + "the file ends inside the frame";
    return false;
  }
  return true;
}

} // namespace trajectory

bool indexTrajectory(const std::string& name, TrajectoryIndex& index, std::string& problem) {
  index = TrajectoryIndex{};
  index.name = name;
  trajectory::ReadableFile file;
  if (!file.open(name, problem)) {
    return false;
  }
  unsigned char first[8] = {};
  std::size_t got = 0;
  std::string reason;
  if (!file.readAt(0, first, sizeof first, got, reason)) {
    problem = trajectory::framePrefix(0) + reason;
    return false;
  }
  if (got == 0) {
    problem = "the file is empty: no frame 1";
    return false;
  }
  // `first` is zeroed, so a file of the single byte 0x54 would otherwise pass for a little-endian
  // 84.
  if (got >= 4) {
    const std::uint32_t big = trajectory::bigEndian32(first);
    const std::uint32_t little = trajectory::littleEndian32(first);
    if (big == 1995 || big == 2023) {
      index.format = TrajectoryFormat::Xtc;
      return trajectory::indexXtc(file, index, problem);
    }
    if (big == 1993) {
      index.format = TrajectoryFormat::Trr;
      return trajectory::indexTrr(file, index, problem);
    }
    // The record length 84 is stored as 00 00 00 54 or 54 00 00 00; each order matches one of the
    // two readings.
    if (big == 84 || little == 84) {
      index.format = TrajectoryFormat::Dcd;
      return trajectory::indexDcd(file, index, problem);
    }
  }
  problem = trajectory::framePrefix(0) +
            "not a trajectory of a known format (.xtc, .trr or .dcd by their first bytes)";
  return false;
}

// Defined here, where ReadableFile is complete; the header only declares it, and the unique_ptr
// member needs the full type to delete it.
TrajectoryDecoder::TrajectoryDecoder() = default;
TrajectoryDecoder::~TrajectoryDecoder() = default;

bool TrajectoryDecoder::open(const TrajectoryIndex& index, std::string& problem) {
  // Only the address is kept, so the index must outlive the decoder's use of it and stay unchanged
  // meanwhile.
  index_ = &index;
  if (!file_) {
    file_ = std::make_unique<trajectory::ReadableFile>();
  }
  return file_->open(index.name, problem);
}

bool TrajectoryDecoder::decode(std::size_t frame, std::size_t atoms, std::span<float> xyz,
                               FrameBox& box, std::string& problem) {
  if (index_ == nullptr || !file_ || !file_->isOpen()) {
    problem = "the trajectory is not open";
    return false;
  }
  // The format decoders index `frames` without a check of their own. With 5 frames, `frame` 5 is
  // refused as "frame 6".
  if (frame >= index_->frames.size()) {
    problem = trajectory::framePrefix(frame) + "the file has " +
              std::to_string(index_->frames.size()) + " frames";
    return false;
  }
  const TrajectoryFrame& described = index_->frames[frame];
  // A negative count is raised to 0 before the cast; -1 would otherwise become a huge unsigned
  // number and let any request through.
  if (atoms > static_cast<std::size_t>(std::max(described.atoms, 0))) {
    problem = trajectory::framePrefix(frame) + "holds " + std::to_string(described.atoms) +
              " atoms, fewer than the " + std::to_string(atoms) + " needed";
    return false;
  }
  if (xyz.size() < 3 * atoms) {
    problem = trajectory::framePrefix(frame) + "no room for the coordinates";
    return false;
  }
  // Cleared because a decoder may leave the box alone when the frame stores none, as `decodeTrr`
  // does; the previous frame's box would otherwise remain.
  box.fill(0.0);
  switch (index_->format) {
  case TrajectoryFormat::Xtc:
    return trajectory::decodeXtc(*file_, *index_, frame, atoms, xyz, box, bytes_, problem);
  case TrajectoryFormat::Trr:
    return trajectory::decodeTrr(*file_, *index_, frame, atoms, xyz, box, bytes_, problem);
  case TrajectoryFormat::Dcd:
    return trajectory::decodeDcd(*file_, *index_, frame, atoms, xyz, box, bytes_, problem);
  }
  return false;
}

} // namespace kavri
