// The .dcd reader: CHARMM's trajectory frames as CHARMM, NAMD, OpenMM and MDAnalysis write
// them, Fortran records with 4-byte length markers in either byte order (the first record is
// 84 bytes long). Coordinates and cell lengths are Ångström, divided by 10 into nm. Files with
// fixed atoms (whose later frames hold only the free ones) are refused on purpose: no writer of
// the field makes them for simulations worth an RMSF.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "inputs/TrajectoryFormats.h"

namespace kavri::trajectory {

namespace {

// The first record, 84 bytes: "CORD", then 20 ints: 0 the frames (often left unset), 1 the
// first step, 2 the steps between frames, 8 the fixed atoms, 9 the time step (a float in AKMA
// units), 10 1 when each frame begins with a unit cell, 11 1 when frames hold a fourth
// dimension, 19 CHARMM's version (0 for the older X-PLOR layout, whose time step is a double
// over ints 9 and 10 and which has no cell). Then the title record (a count and 80 bytes a
// line), and a record of the atom count.
constexpr std::uint32_t firstRecord = 84;
constexpr double akmaPicoseconds = 0.04888821; // one AKMA unit of time, ps

enum : std::uint32_t {
  bigEndianFile = 1,
  withCell = 2,
  withFourth = 4,
};

struct DcdLayout {
  bool big = false;
  bool cell = false;
  bool fourth = false;
  std::int32_t atoms = 0;
  std::uint64_t firstFrame = 0;
  std::uint64_t frameBytes = 0;
  std::int64_t firstStep = 0;
  std::int64_t stepsBetween = 1;
  double timeStep = 0; // ps
};

std::uint32_t word(const unsigned char* p, bool big) {
  return big ? bigEndian32(p) : littleEndian32(p);
}
float floatAt(const unsigned char* p, bool big) { return std::bit_cast<float>(word(p, big)); }
double doubleAt(const unsigned char* p, bool big) {
  const std::uint64_t high = word(big ? p : p + 4, big);
  const std::uint64_t low = word(big ? p + 4 : p, big);
  return std::bit_cast<double>((high << 32) | low);
}

// Reads `count` bytes at `offset` into `into`; a reason when the file is shorter or refuses.
std::string readHeaderPart(ReadableFile& file, std::uint64_t offset, unsigned char* into,
                           std::size_t count) {
  std::size_t got = 0;
  std::string reason;
  if (!file.readAt(offset, into, count, got, reason)) {
    return reason;
  }
  return got < count ? "the file ends inside its header" : std::string{};
}

std::string readLayout(ReadableFile& file, DcdLayout& layout) {
  unsigned char first[92];
  if (std::string reason = readHeaderPart(file, 0, first, sizeof first); !reason.empty()) {
    return reason;
  }
  layout.big = bigEndian32(first) == firstRecord;
  const bool big = layout.big;
  if (std::memcmp(first + 4, "CORD", 4) != 0 || word(first + 88, big) != firstRecord) {
    return "not a .dcd file (its first record is not CHARMM's coordinate header)";
  }
  auto control = [&](int i) { return static_cast<std::int32_t>(word(first + 8 + 4 * i, big)); };
  const bool charmm = control(19) != 0;
  if (control(8) != 0) {
    return "the file has " + std::to_string(control(8)) + " fixed atoms, whose frames are not read";
  }
  layout.firstStep = control(1);
  layout.stepsBetween = control(2);
  layout.cell = charmm && control(10) != 0;
  layout.fourth = charmm && control(11) != 0;
  layout.timeStep =
      (charmm ? static_cast<double>(floatAt(first + 8 + 36, big)) : doubleAt(first + 8 + 36, big)) *
      akmaPicoseconds;

  unsigned char marker[8];
  if (std::string reason = readHeaderPart(file, 92, marker, 8); !reason.empty()) {
    return reason;
  }
  const std::uint32_t titleBytes = word(marker, big);
  const std::uint32_t titles = word(marker + 4, big);
  if (titleBytes < 4 || titleBytes > (1u << 20) || titles > (titleBytes - 4) / 80) {
    return "the title record of the header is not valid";
  }
  const std::uint64_t afterTitle = 92 + 4 + std::uint64_t{titleBytes};
  if (std::string reason = readHeaderPart(file, afterTitle, marker, 4); !reason.empty()) {
    return reason;
  }
  if (word(marker, big) != titleBytes) {
    return "the title record of the header is not valid";
  }
  unsigned char atomRecord[12];
  if (std::string reason = readHeaderPart(file, afterTitle + 4, atomRecord, 12); !reason.empty()) {
    return reason;
  }
  const auto atoms = static_cast<std::int32_t>(word(atomRecord + 4, big));
  if (word(atomRecord, big) != 4 || word(atomRecord + 8, big) != 4 || atoms <= 0 ||
      atoms > (1 << 29)) {
    return "the atom count of the header is not valid";
  }
  layout.atoms = atoms;
  layout.firstFrame = afterTitle + 16;
  const std::uint64_t axis = 4 * static_cast<std::uint64_t>(atoms) + 8;
  layout.frameBytes = (layout.cell ? 56 : 0) + (layout.fourth ? 4 : 3) * axis;
  return {};
}

// The cosine of an angle in degrees, exactly 0 for a right angle.
double cosineOf(double degrees) {
  return degrees == 90.0 ? 0.0 : std::cos(degrees * std::numbers::pi / 180.0);
}

// The cell as stored, a, gamma, b, beta, alpha, c (Å; the angles in degrees, or as their
// cosines from CHARMM and NAMD after 2.5), as the box vectors in nm: a along x, b in the xy
// plane. A cell without positive lengths is no box.
void cellToBox(const double cell[6], FrameBox& box) {
  const double a = cell[0] / 10;
  const double b = cell[2] / 10;
  const double c = cell[5] / 10;
  double angles[3] = {cell[4], cell[3], cell[1]}; // alpha, beta, gamma
  if (std::all_of(angles, angles + 3, [](double v) { return v >= -1.0 && v <= 1.0; })) {
    for (double& angle : angles) {
      angle = 90.0 - std::asin(angle) * 180.0 / std::numbers::pi;
    }
  }
  if (!(a > 0) || !(b > 0) || !(c > 0)) {
    return;
  }
  const double cosAlpha = cosineOf(angles[0]);
  const double cosBeta = cosineOf(angles[1]);
  const double cosGamma = cosineOf(angles[2]);
  const double sinGamma = angles[2] == 90.0 ? 1.0 : std::sin(angles[2] * std::numbers::pi / 180);
  if (!(sinGamma > 0) || !std::isfinite(cosAlpha + cosBeta + cosGamma)) {
    return;
  }
  box[0] = a;
  box[3] = b * cosGamma;
  box[4] = b * sinGamma;
  box[6] = c * cosBeta;
  box[7] = c * (cosAlpha - cosBeta * cosGamma) / sinGamma;
  box[8] = std::sqrt(std::max(0.0, c * c - box[6] * box[6] - box[7] * box[7]));
}

DcdLayout layoutOf(const TrajectoryIndex& index) {
  DcdLayout layout;
  layout.big = (index.formatFlags & bigEndianFile) != 0;
  layout.cell = (index.formatFlags & withCell) != 0;
  layout.fourth = (index.formatFlags & withFourth) != 0;
  return layout;
}

} // namespace

bool indexDcd(ReadableFile& file, TrajectoryIndex& index, std::string& problem) {
  DcdLayout layout;
  if (std::string reason = readLayout(file, layout); !reason.empty()) {
    problem = framePrefix(0) + reason;
    return false;
  }
  index.formatFlags = (layout.big ? bigEndianFile : 0u) | (layout.cell ? withCell : 0u) |
                      (layout.fourth ? withFourth : 0u);
  index.formatValue = static_cast<std::uint64_t>(layout.atoms);
  const std::uint32_t expected = layout.cell ? 48 : 4 * static_cast<std::uint32_t>(layout.atoms);
  std::uint64_t offset = layout.firstFrame;
  for (std::size_t frame = 0;; ++frame) {
    unsigned char marker[4];
    std::size_t got = 0;
    std::string reason;
    if (!file.readAt(offset, marker, 4, got, reason)) {
      problem = framePrefix(frame) + reason;
      return false;
    }
    if (got == 0) {
      break;
    }
    bool whole = false;
    if (got == 4 && word(marker, layout.big) != expected) {
      reason = "the frame's first record has a wrong length";
    } else if (!file.reaches(offset + layout.frameBytes, whole, reason)) {
      problem = framePrefix(frame) + reason;
      return false;
    } else if (!whole) {
      reason = "the file ends inside the frame";
    }
    if (!reason.empty()) {
      problem = framePrefix(frame) + reason;
      return false;
    }
    const std::int64_t step =
        layout.firstStep + static_cast<std::int64_t>(frame) * layout.stepsBetween;
    index.frames.push_back({offset, layout.frameBytes, step,
                            static_cast<double>(step) * layout.timeStep, layout.atoms});
    offset += layout.frameBytes;
  }
  if (index.frames.empty()) {
    problem = framePrefix(0) + "the file holds a header but no frame";
    return false;
  }
  return true;
}

bool decodeDcd(ReadableFile& file, const TrajectoryIndex& index, std::size_t frame,
               std::size_t atoms, std::span<float> xyz, FrameBox& box,
               std::vector<unsigned char>& bytes, std::string& problem) {
  const TrajectoryFrame& described = index.frames[frame];
  const DcdLayout layout = layoutOf(index);
  const auto stored = static_cast<std::size_t>(described.atoms);
  const std::size_t axis = 4 * stored + 8;
  const std::size_t cellBytes = layout.cell ? 56 : 0;
  // The cell, the x and y records whole and z up to the last atom needed.
  const std::size_t count = cellBytes + 2 * axis + 4 + 4 * atoms;
  if (!readFrameBytes(file, frame, described.offset, count, bytes, problem)) {
    return false;
  }
  const unsigned char* p = bytes.data();
  const auto axisMarker = static_cast<std::uint32_t>(4 * stored);
  bool valid = !layout.cell || (word(p, layout.big) == 48 && word(p + 52, layout.big) == 48);
  for (std::size_t d = 0; d < 3 && valid; ++d) {
    const unsigned char* record = p + cellBytes + d * axis;
    valid = word(record, layout.big) == axisMarker &&
            (d == 2 || word(record + 4 + 4 * stored, layout.big) == axisMarker);
  }
  if (!valid) {
    problem = framePrefix(frame) + "a record of the frame has a wrong length";
    return false;
  }
  if (layout.cell) {
    double cell[6];
    for (std::size_t i = 0; i < 6; ++i) {
      cell[i] = doubleAt(p + 4 + 8 * i, layout.big);
    }
    cellToBox(cell, box);
  }
  for (std::size_t d = 0; d < 3; ++d) {
    const unsigned char* values = p + cellBytes + d * axis + 4;
    for (std::size_t i = 0; i < atoms; ++i) {
      xyz[3 * i + d] = floatAt(values + 4 * i, layout.big) / 10.0f;
    }
  }
  return true;
}

} // namespace kavri::trajectory
