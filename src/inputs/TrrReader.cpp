// The .trr reader: GROMACS' full-precision trajectory frames, XDR big-endian, in single or
// double precision (the header's section sizes tell which). A frame is a header of section
// sizes, then the box, virial, pressure, coordinates, velocities and forces each where its size
// is not zero. Only frames that hold coordinates are frames of the index, as GROMACS' own tools
// step over the others; double values become floats rounded to nearest.
#include <algorithm>
#include <limits>

#include "inputs/TrajectoryFormats.h"

namespace kavri::trajectory {

namespace {

// The header, by byte offset: 0 magic 1993; 4 the version text's length with its end, 8 its
// length n, 12 the text ("GMX_trn_file"), padded to 4 bytes; then 13 ints (the sizes in bytes
// of the input record, energies, box, virial, pressure, topology, symbols, coordinates,
// velocities and forces, then the atom count), step and the energy count; then time and
// lambda as reals. With n = 12 the single-precision header is 84 bytes, the double one 92.
constexpr std::uint32_t trrMagic = 1993;
constexpr std::int32_t longestVersion = 128;
constexpr std::size_t longestHeader = 12 + longestVersion + 15 * 4 + 2 * 8;

struct TrrHeader {
  std::size_t headerBytes = 0;
  std::size_t realBytes = 0; // 4 or 8
  std::int32_t atoms = 0;
  std::int32_t step = 0;
  double time = 0;
  std::uint64_t boxSize = 0;
  std::uint64_t beforeX = 0; // the box, virial and pressure sections
  std::uint64_t xSize = 0;
  std::uint64_t bytes = 0; // the whole frame
};

std::string parseHeader(const unsigned char* p, std::size_t got, TrrHeader& h) {
  if (got < 12) {
    return "the file ends inside the frame's header";
  }
  const std::uint32_t magic = bigEndian32(p);
  if (magic != trrMagic) {
    return "no .trr frame starts here (magic " + std::to_string(magic) + " instead of 1993)";
  }
  const std::int32_t withEnd = bigEndianInt(p + 4);
  const std::int32_t length = bigEndianInt(p + 8);
  if (length < 0 || length > longestVersion || withEnd != length + 1) {
    return "the frame's version text is not valid";
  }
  const std::size_t sizes = 12 + (static_cast<std::size_t>(length) + 3) / 4 * 4;
  if (got < sizes + 15 * 4) {
    return "the file ends inside the frame's header";
  }
  std::int32_t size[11];
  for (int i = 0; i < 11; ++i) {
    size[i] = bigEndianInt(p + sizes + 4 * static_cast<std::size_t>(i));
  }
  enum { Ir, E, Box, Vir, Pres, Top, Sym, X, V, F, Atoms };
  h.atoms = size[Atoms];
  if (h.atoms < 0 || std::any_of(size, size + Atoms, [](std::int32_t s) { return s < 0; })) {
    return "the frame's header holds a negative size";
  }
  if (size[Ir] != 0 || size[E] != 0 || size[Top] != 0 || size[Sym] != 0) {
    return "the frame holds sections of an old layout (input record, energies or topology)";
  }
  // The size of one real: the box is 9 of them, each vector section 3 per atom.
  const std::uint64_t vectors = 3 * static_cast<std::uint64_t>(h.atoms);
  std::uint64_t real = 0;
  if (size[Box] != 0) {
    real = static_cast<std::uint64_t>(size[Box]) / 9;
  } else {
    for (int s : {X, V, F}) {
      if (size[s] != 0 && vectors != 0) {
        real = static_cast<std::uint64_t>(size[s]) / vectors;
        break;
      }
    }
  }
  if (real != 4 && real != 8) {
    return "the frame's section sizes tell neither single nor double precision";
  }
  for (int s : {Box, Vir, Pres}) {
    if (size[s] != 0 && static_cast<std::uint64_t>(size[s]) != 9 * real) {
      return "the frame's section sizes do not agree with each other";
    }
  }
  for (int s : {X, V, F}) {
    if (size[s] != 0 && static_cast<std::uint64_t>(size[s]) != vectors * real) {
      return "the frame's section sizes do not agree with its " + std::to_string(h.atoms) +
             " atoms";
    }
  }
  h.realBytes = static_cast<std::size_t>(real);
  h.headerBytes = sizes + 13 * 4 + 2 * h.realBytes;
  if (got < h.headerBytes) {
    return "the file ends inside the frame's header";
  }
  h.step = bigEndianInt(p + sizes + 44);
  const unsigned char* t = p + sizes + 52;
  h.time = real == 4 ? static_cast<double>(bigEndianFloat(t)) : bigEndianDouble(t);
  h.boxSize = static_cast<std::uint64_t>(size[Box]);
  h.beforeX =
      h.boxSize + static_cast<std::uint64_t>(size[Vir]) + static_cast<std::uint64_t>(size[Pres]);
  h.xSize = static_cast<std::uint64_t>(size[X]);
  h.bytes = h.headerBytes + h.beforeX + h.xSize + static_cast<std::uint64_t>(size[V]) +
            static_cast<std::uint64_t>(size[F]);
  return {};
}

float realAt(const unsigned char* p, std::size_t realBytes) {
  return realBytes == 4 ? bigEndianFloat(p) : static_cast<float>(bigEndianDouble(p));
}

} // namespace

bool indexTrr(ReadableFile& file, TrajectoryIndex& index, std::string& problem) {
  std::uint64_t offset = 0;
  unsigned char head[longestHeader];
  std::size_t seen = 0; // frames of the file, those without coordinates too
  for (;; ++seen) {
    std::size_t got = 0;
    std::string reason;
    if (!file.readAt(offset, head, sizeof head, got, reason)) {
      problem = framePrefix(index.frames.size()) + reason;
      return false;
    }
    if (got == 0 && seen > 0) {
      break;
    }
    TrrHeader h;
    reason = parseHeader(head, got, h);
    if (reason.empty()) {
      bool whole = false;
      if (!file.reaches(offset + h.bytes, whole, reason)) {
        problem = framePrefix(index.frames.size()) + reason;
        return false;
      }
      if (!whole) {
        reason = "the file ends inside the frame";
      }
    }
    if (!reason.empty()) {
      problem = framePrefix(index.frames.size()) + reason;
      return false;
    }
    if (h.xSize != 0) {
      index.frames.push_back({offset, h.bytes, h.step, h.time, h.atoms});
    }
    offset += h.bytes;
  }
  if (index.frames.empty()) {
    problem =
        framePrefix(0) + "none of the file's " + std::to_string(seen) + " frames holds coordinates";
    return false;
  }
  return true;
}

bool decodeTrr(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
               std::size_t atoms, std::span<float> xyz, FrameBox& box,
               std::vector<unsigned char>& bytes, std::string& problem) {
  const TrajectoryFrame& described = index.frames[frame];
  const auto headBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(described.bytes, longestHeader));
  if (!readFrameBytes(file, frame, described.offset, headBytes, bytes, problem)) {
    return false;
  }
  TrrHeader h;
  std::string reason = parseHeader(bytes.data(), headBytes, h);
  if (reason.empty() && (h.bytes != described.bytes || h.atoms != described.atoms)) {
    reason = "the frame has changed since the file was indexed";
  }
  if (!reason.empty()) {
    problem = framePrefix(frame) + reason;
    return false;
  }
  // The box and the first atoms' coordinates in one read, without the sections between them
  // that are not needed beyond the read's length.
  const std::size_t boxBytes = h.boxSize != 0 ? 9 * h.realBytes : 0;
  const std::uint64_t xStart = h.headerBytes + h.beforeX;
  const std::size_t xBytes = 3 * atoms * h.realBytes;
  const auto count = static_cast<std::size_t>(xStart - h.headerBytes) + xBytes;
  if (!readFrameBytes(file, frame, described.offset + h.headerBytes, count, bytes, problem)) {
    return false;
  }
  const unsigned char* p = bytes.data();
  for (std::size_t i = 0; boxBytes != 0 && i < 9; ++i) {
    box[i] = h.realBytes == 4 ? static_cast<double>(bigEndianFloat(p + 4 * i))
                              : static_cast<double>(static_cast<float>(bigEndianDouble(p + 8 * i)));
  }
  const unsigned char* x = p + (xStart - h.headerBytes);
  for (std::size_t i = 0; i < 3 * atoms; ++i) {
    xyz[i] = realAt(x + i * h.realBytes, h.realBytes);
  }
  return true;
}

} // namespace kavri::trajectory
