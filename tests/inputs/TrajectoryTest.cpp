// The trajectory readers on the fixtures of tests/data/traj (made by its make_fixtures.py from
// the sample run): frames indexed with their steps and times, coordinates decoded as the
// field's readers decode them, partial decodes, and every refusal naming its frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "inputs/Trajectory.h"
#include "support/TestRun.h"

namespace kavri {
namespace {

std::string fixture(std::string_view name) {
  return (std::filesystem::path(KAVRI_TEST_DATA) / "traj" / name).string();
}

// A reference file: "frame STEP TIME", "box" and 9 numbers, then x y z a line.
struct ReferenceFrame {
  std::int64_t step = 0;
  float time = 0;
  std::vector<float> box;
  std::vector<float> xyz;
};

std::vector<ReferenceFrame> readReference(const std::string& name) {
  const std::string text = test::readBytes(name);
  std::vector<ReferenceFrame> frames;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const char* lineEnd = std::find(p, end, '\n');
    std::string line(p, lineEnd);
    p = lineEnd + (lineEnd < end ? 1 : 0);
    std::vector<float>* into = nullptr;
    const char* q = line.c_str();
    if (line.rfind("frame ", 0) == 0) {
      frames.emplace_back();
      char* after = nullptr;
      frames.back().step = std::strtoll(q + 6, &after, 10);
      frames.back().time = std::strtof(after, nullptr);
      continue;
    }
    if (line.rfind("box ", 0) == 0) {
      into = &frames.back().box;
      q += 4;
    } else {
      into = &frames.back().xyz;
    }
    for (char* after = nullptr;; q = after) {
      const float value = std::strtof(q, &after);
      if (after == q) {
        break;
      }
      into->push_back(value);
    }
  }
  return frames;
}

struct Decoded {
  std::vector<float> xyz;
  FrameBox box{};
};

bool indexOf(const std::string& name, TrajectoryIndex& index) {
  std::string problem;
  const bool indexed = indexTrajectory(name, index, problem);
  EXPECT_TRUE(indexed) << problem;
  return indexed;
}

std::vector<Decoded> decodeAll(const TrajectoryIndex& index, std::size_t atoms = SIZE_MAX) {
  TrajectoryDecoder decoder;
  std::string problem;
  std::vector<Decoded> frames;
  EXPECT_TRUE(decoder.open(index, problem)) << problem;
  for (std::size_t k = 0; k < index.frames.size(); ++k) {
    const std::size_t n = std::min<std::size_t>(atoms, index.frames[k].atoms);
    Decoded d;
    d.xyz.assign(3 * n, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(decoder.decode(k, n, d.xyz, d.box, problem)) << "frame " << k << ": " << problem;
    frames.push_back(std::move(d));
  }
  return frames;
}

std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct ReferenceCase {
  const char* file;
  TrajectoryFormat format;
  std::int32_t atoms;
  bool exact; // the same floats as the reference; else .dcd's Å, within float precision
};

constexpr ReferenceCase referenceCases[] = {
    {"small.xtc", TrajectoryFormat::Xtc, 200, true},
    {"ndec2.xtc", TrajectoryFormat::Xtc, 200, true},
    {"ndec6.xtc", TrajectoryFormat::Xtc, 200, true},
    {"large.xtc", TrajectoryFormat::Xtc, 200, true}, // a grid of more than 2^24 steps
    {"atoms9.xtc", TrajectoryFormat::Xtc, 9, true},  // plain floats
    {"atoms10.xtc", TrajectoryFormat::Xtc, 10, true},
    {"small.trr", TrajectoryFormat::Trr, 200, true},
    {"small_d.trr", TrajectoryFormat::Trr, 200, true}, // double precision
    {"sections.trr", TrajectoryFormat::Trr, 12, true}, // velocities, forces, frames without
    {"sections_d.trr", TrajectoryFormat::Trr, 12, true},
    {"cell.dcd", TrajectoryFormat::Dcd, 200, false},
    {"cell_be.dcd", TrajectoryFormat::Dcd, 200, false},
    {"nocell.dcd", TrajectoryFormat::Dcd, 200, false},
    {"nocell_be.dcd", TrajectoryFormat::Dcd, 200, false},
};

TEST(Trajectory, FramesAsTheReferenceReadsThem) {
  for (const ReferenceCase& c : referenceCases) {
    SCOPED_TRACE(c.file);
    const std::vector<ReferenceFrame> reference =
        readReference(fixture(std::string(c.file) + ".ref"));
    TrajectoryIndex index;
    if (!indexOf(fixture(c.file), index)) {
      continue;
    }
    EXPECT_EQ(index.format, c.format);
    ASSERT_EQ(index.frames.size(), reference.size());
    const std::vector<Decoded> decoded = decodeAll(index);
    for (std::size_t k = 0; k < reference.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "frame " << k);
      const ReferenceFrame& want = reference[k];
      const Decoded& got = decoded[k];
      EXPECT_EQ(index.frames[k].atoms, c.atoms);
      ASSERT_EQ(got.xyz.size(), want.xyz.size());
      ASSERT_EQ(want.box.size(), 9u);
      if (c.exact) {
        EXPECT_EQ(index.frames[k].step, want.step);
        EXPECT_EQ(static_cast<float>(index.frames[k].time), want.time);
        for (std::size_t i = 0; i < 9; ++i) {
          EXPECT_EQ(got.box[i], static_cast<double>(want.box[i])) << "box " << i;
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < want.xyz.size(); ++i) {
          differ += bitsOf(got.xyz[i]) != bitsOf(want.xyz[i]) ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u);
      } else {
        // MDAnalysis numbers the frames from 0 and wrote them 0.1 ps apart (its own times of a
        // .dcd are not those of the file): one step a frame.
        EXPECT_EQ(index.frames[k].step, want.step);
        EXPECT_NEAR(index.frames[k].time, 0.1 * static_cast<double>(k), 1e-7);
        for (std::size_t i = 0; i < 9; ++i) {
          EXPECT_NEAR(got.box[i] * 10, want.box[i], 2e-5 * std::abs(want.box[i]) + 1e-4)
              << "box " << i;
        }
        double worst = 0;
        for (std::size_t i = 0; i < want.xyz.size(); ++i) {
          // Within half a float's step of the value in nm.
          const double nm = static_cast<double>(want.xyz[i]) / 10;
          worst = std::max(worst, std::abs(got.xyz[i] - nm) / (std::abs(nm) + 1e-30));
        }
        EXPECT_LE(worst, 6e-8);
      }
    }
  }
}

// The sample's own files, as `gmx check` lists them (frames 0.1 ps, 50 steps, apart), and two
// made ones: the header of a .dcd comes before its first frame.
struct IndexCase {
  const char* file;
  std::size_t frames;
  std::int32_t atoms;
  std::uint64_t firstOffset;
  std::int64_t lastStep;
  float lastTime;
  std::uint64_t lastOffset;
  std::uint64_t lastBytes;
};

constexpr IndexCase indexCases[] = {
    {"protein_whole_50.xtc", 50, 10813, 0, 2450, 4.9f, 2012184, 41424},
    {"protein_raw_20.xtc", 20, 10813, 0, 950, 1.9f, 784560, 41696},
    {"sections.trr", 4, 12, 0, 40, 0.08f, 1920, 228}, // the frame of velocities alone left out
    {"nocell_be.dcd", 4, 200, 356, 3, 0.3f, 356 + 3 * 2424, 2424},
};

TEST(Trajectory, IndexFromTheHeaders) {
  for (const IndexCase& c : indexCases) {
    SCOPED_TRACE(c.file);
    TrajectoryIndex index;
    if (!indexOf(fixture(c.file), index)) {
      continue;
    }
    ASSERT_EQ(index.frames.size(), c.frames);
    EXPECT_EQ(index.frames.front().offset, c.firstOffset);
    const TrajectoryFrame& last = index.frames.back();
    EXPECT_EQ(last.atoms, c.atoms);
    EXPECT_EQ(last.step, c.lastStep);
    EXPECT_NEAR(last.time, c.lastTime, 1e-6);
    EXPECT_EQ(last.offset, c.lastOffset);
    EXPECT_EQ(last.bytes, c.lastBytes);
    EXPECT_EQ(last.offset + last.bytes, std::filesystem::file_size(fixture(c.file)));
  }
}

TEST(Trajectory, TheFirstAtomsAloneAreThoseOfAFullDecode) {
  for (const char* file : {"protein_whole_50.xtc", "protein_raw_20.xtc", "small.xtc", "large.xtc",
                           "atoms9.xtc", "small_d.trr", "cell_be.dcd"}) {
    SCOPED_TRACE(file);
    TrajectoryIndex index;
    if (!indexOf(fixture(file), index)) {
      continue;
    }
    const std::vector<Decoded> full = decodeAll(index);
    TrajectoryDecoder decoder;
    std::string problem;
    ASSERT_TRUE(decoder.open(index, problem)) << problem;
    const std::size_t atoms = static_cast<std::size_t>(index.frames[0].atoms);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7},
                          std::size_t{100}, atoms - 1}) {
      n = std::min(n, atoms);
      for (std::size_t k = 0; k < index.frames.size(); k += 3) {
        SCOPED_TRACE(testing::Message() << n << " atoms of frame " << k);
        // Room for more: what lies beyond the atoms asked for stays as it was.
        std::vector<float> xyz(3 * n + 30, -123.0f);
        FrameBox box{};
        ASSERT_TRUE(decoder.decode(k, n, xyz, box, problem)) << problem;
        EXPECT_TRUE(std::equal(xyz.begin(), xyz.begin() + 3 * n, full[k].xyz.begin(),
                               [](float a, float b) { return bitsOf(a) == bitsOf(b); }));
        EXPECT_TRUE(
            std::all_of(xyz.begin() + 3 * n, xyz.end(), [](float v) { return v == -123.0f; }));
        EXPECT_EQ(box, full[k].box);
      }
    }
  }
}

TEST(Trajectory, TheSameFramesInOtherFormatsGiveTheSameCoordinates) {
  TrajectoryIndex xtc;
  TrajectoryIndex trr;
  TrajectoryIndex trrDouble;
  TrajectoryIndex whole;
  ASSERT_TRUE(indexOf(fixture("small.xtc"), xtc));
  ASSERT_TRUE(indexOf(fixture("small.trr"), trr));
  ASSERT_TRUE(indexOf(fixture("small_d.trr"), trrDouble));
  ASSERT_TRUE(indexOf(fixture("protein_whole_50.xtc"), whole));
  const std::vector<Decoded> fromXtc = decodeAll(xtc);
  const std::vector<Decoded> fromTrr = decodeAll(trr);
  const std::vector<Decoded> fromDouble = decodeAll(trrDouble);
  // small.xtc is the first 200 atoms of the sample's first frames, written again at its
  // precision: the same grid points.
  const std::vector<Decoded> fromWhole = decodeAll(whole, 200);
  ASSERT_EQ(fromTrr.size(), fromXtc.size());
  for (std::size_t k = 0; k < fromXtc.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "frame " << k);
    EXPECT_EQ(fromTrr[k].xyz, fromXtc[k].xyz);
    EXPECT_EQ(fromTrr[k].box, fromXtc[k].box);
    EXPECT_EQ(fromWhole[k].xyz, fromXtc[k].xyz);
    EXPECT_EQ(trr.frames[k].step, xtc.frames[k].step);
    EXPECT_EQ(trr.frames[k].time, xtc.frames[k].time);
    // gmx_d takes the grid's integers times 1/precision in double precision: at most one
    // float step away.
    for (std::size_t i = 0; i < fromXtc[k].xyz.size(); ++i) {
      EXPECT_NEAR(fromDouble[k].xyz[i], fromXtc[k].xyz[i], 1.2e-7 * std::abs(fromXtc[k].xyz[i]))
          << i;
    }
  }
}

// cell.dcd with each frame's cell angles written as their cosines (CHARMM, and NAMD after
// 2.5), and nocell.dcd marked as the older X-PLOR layout (version 0): the same boxes and
// coordinates.
TEST(Trajectory, DcdVariantsGiveTheSameFrames) {
  const std::string cell = test::readBytes(fixture("cell.dcd"));
  std::string cosines = cell;
  for (std::size_t frame = 356; frame < cosines.size(); frame += 2480) {
    for (std::size_t slot : {1, 3, 4}) { // gamma, beta, alpha
      double angle = 0;
      std::memcpy(&angle, cosines.data() + frame + 4 + 8 * slot, 8);
      const double cosine = angle == 90.0 ? 0.0 : std::cos(angle * std::acos(-1.0) / 180);
      std::memcpy(cosines.data() + frame + 4 + 8 * slot, &cosine, 8);
    }
  }
  std::string xplor = test::readBytes(fixture("nocell.dcd"));
  std::memset(xplor.data() + 4 + 4 + 4 * 19, 0, 4);
  test::TempFolder folder;
  folder.write("cosines.dcd", cosines);
  folder.write("xplor.dcd", xplor);
  const struct {
    std::string changed;
    const char* original;
    double boxTolerance;
  } cases[] = {{(folder / "cosines.dcd").string(), "cell.dcd", 1e-12},
               {(folder / "xplor.dcd").string(), "nocell.dcd", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.original);
    TrajectoryIndex changed;
    TrajectoryIndex original;
    ASSERT_TRUE(indexOf(c.changed, changed));
    ASSERT_TRUE(indexOf(fixture(c.original), original));
    const std::vector<Decoded> got = decodeAll(changed);
    const std::vector<Decoded> want = decodeAll(original);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].xyz, want[k].xyz);
      for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(got[k].box[i], want[k].box[i], c.boxTolerance) << "frame " << k << " box " << i;
      }
    }
  }
}

// A copy of a fixture with bytes changed or cut, and the problem its reading must report.
struct RefusalCase {
  const char* name;
  const char* file;       // the fixture it starts from; nullptr for the bytes alone
  std::string_view bytes; // used when file is nullptr
  std::int64_t cutAt;     // keep this many bytes (-1: all; -2: all but the last)
  std::size_t patchAt;    // overwrite 4 bytes here with `patch`, big-endian (0: none)
  std::uint32_t patch;
  const char* problem; // the start of the problem
  const char* reason;  // a part of it
};

// small.xtc: 4 frames of 200 atoms, the first 840 bytes long; small.trr: frames of 2520 bytes
// (a header of 84, the box, 200 atoms); cell.dcd: a header of 356 bytes, frames of 2480.
const RefusalCase refusalCases[] = {
    {"empty", nullptr, "", -1, 0, 0, "the file is empty", "no frame 1"},
    {"foreign text", nullptr, "HEADER    PROTEIN\n", -1, 0, 0, "frame 1: ", "known format"},
    {"three bytes", nullptr, "\x01\x02\x03", -1, 0, 0, "frame 1: ", "known format"},
    {"xtc cut in its magic", "small.xtc", {}, 2, 0, 0, "frame 1: ", "known format"},
    {"xtc cut in the header", "small.xtc", {}, 40, 0, 0, "frame 1: ", "inside the frame's header"},
    {"xtc cut in the packed header", "small.xtc", {}, 70, 0, 0, "frame 1: ", "header"},
    {"xtc cut in the stream", "small.xtc", {}, 300, 0, 0, "frame 1: ", "ends inside the frame"},
    {"xtc cut after a frame's magic", "small.xtc", {}, -3, 0, 0, "frame 4: ", "ends inside"},
    {"xtc without its last byte", "small.xtc", {}, -2, 0, 0, "frame 4: ", "ends inside the frame"},
    {"xtc 2023", "small.xtc", {}, -1, 0, 2023, "frame 1: ", "magic 2023"},
    {"xtc 2023 later", "small.xtc", {}, -1, 4 * 840, 2023, "frame 5: ", "magic 2023"},
    {"xtc foreign magic later", "small.xtc", {}, -1, 840, 1996, "frame 2: ", "no .xtc frame"},
    {"xtc absurd atoms", "small.xtc", {}, -1, 4, 0x40000000, "frame 1: ", "atom count"},
    {"xtc negative atoms", "small.xtc", {}, -1, 4, 0xffffffff, "frame 1: ", "atom count"},
    {"xtc stream too long", "small.xtc", {}, -1, 88, 0x7ffffff0, "frame 1: ", "ends inside"},
    {"xtc stream negative", "small.xtc", {}, -1, 88, 0x80000000, "frame 1: ", "does not fit"},
    {"xtc small index", "small.xtc", {}, -1, 84, 200, "frame 1: ", "small differences"},
    {"xtc range", "small.xtc", {}, -1, 72, 0x80000000, "frame 1: ", "range"},
    {"xtc zero precision", "small.xtc", {}, -1, 56, 0, "frame 1: ", "precision"},
    {"trr cut in the header", "small.trr", {}, 60, 0, 0, "frame 1: ", "header"},
    {"trr cut in the coordinates", "small.trr", {}, 2520 + 1000, 0, 0, "frame 2: ", "ends inside"},
    {"trr absurd atoms", "small.trr", {}, -1, 64, 0x7fffffff, "frame 1: ", "do not agree"},
    {"trr odd box", "small.trr", {}, -1, 32, 35, "frame 1: ", "precision"},
    {"trr version text", "small.trr", {}, -1, 8, 1000, "frame 1: ", "version text"},
    {"trr energies", "small.trr", {}, -1, 28, 16, "frame 1: ", "old layout"},
    {"dcd cut in the header", "cell.dcd", {}, 200, 0, 0, "frame 1: ", "header"},
    {"dcd without frames", "cell.dcd", {}, 356, 0, 0, "frame 1: ", "no frame"},
    {"dcd cut in a frame", "cell.dcd", {}, 356 + 2 * 2480 + 100, 0, 0, "frame 3: ", "ends inside"},
    {"dcd absurd atoms", "cell.dcd", {}, -1, 348, 0x4000000, "frame 1: ", "ends inside"},
    {"dcd negative atoms", "cell.dcd", {}, -1, 348, 0xfffffff0, "frame 1: ", "atom count"},
    {"dcd fixed atoms", "cell.dcd", {}, -1, 40, 0x0a000000, "frame 1: ", "fixed atoms"},
    {"dcd titles", "cell.dcd", {}, -1, 96, 0x50000000, "frame 1: ", "title record"},
    {"dcd not CORD", "cell.dcd", {}, -1, 4, 0x56454c4f, "frame 1: ", "not a .dcd file"},
};

TEST(Trajectory, RefusalsNameTheFrame) {
  test::TempFolder folder;
  for (const RefusalCase& c : refusalCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.file != nullptr ? test::readBytes(fixture(c.file)) : std::string(c.bytes);
    if (c.cutAt >= 0) {
      bytes.resize(static_cast<std::size_t>(c.cutAt));
    } else if (c.cutAt == -2) {
      bytes.pop_back();
    } else if (c.cutAt == -3) {
      bytes.resize(3 * 840 + 6);
    }
    if (c.patch != 0 || c.patchAt != 0) {
      std::size_t at = c.patchAt;
      if (at >= bytes.size()) {
        bytes.append(std::string("\x00\x00\x07\xcb\x00\x00\x00\x00", 8)); // a frame's first bytes
        at = bytes.size() - 8;
      }
      for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(c.patch >> (24 - 8 * i));
      }
      if (std::string_view(c.name).find("dcd") != std::string_view::npos) {
        // .dcd is little-endian here: the same number, its bytes in the other order.
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at) + 4);
      }
    }
    folder.write("case", bytes);
    TrajectoryIndex index;
    std::string problem;
    EXPECT_FALSE(indexTrajectory((folder / "case").string(), index, problem));
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

TEST(Trajectory, DecodeRefusesWhatTheFrameDoesNotHold) {
  TrajectoryIndex index;
  ASSERT_TRUE(indexOf(fixture("atoms10.xtc"), index));
  TrajectoryDecoder decoder;
  std::string problem;
  ASSERT_TRUE(decoder.open(index, problem)) << problem;
  std::vector<float> xyz(33);
  FrameBox box{};
  EXPECT_FALSE(decoder.decode(0, 11, xyz, box, problem));
  EXPECT_EQ(problem, "frame 1: holds 10 atoms, fewer than the 11 needed");
  EXPECT_FALSE(decoder.decode(index.frames.size(), 1, xyz, box, problem));
  EXPECT_EQ(problem, "frame 5: the file has 4 frames");
  EXPECT_TRUE(decoder.decode(3, 10, xyz, box, problem)) << problem;
}

TEST(Trajectory, AFileThatChangedAfterItsIndexIsRefusedAtItsFrame) {
  test::TempFolder folder;
  std::string bytes = test::readBytes(fixture("small.xtc"));
  folder.write("t.xtc", bytes);
  TrajectoryIndex index;
  ASSERT_TRUE(indexOf((folder / "t.xtc").string(), index));
  // Frame 3's stream made short: its declared length and the index disagree; then cut. (Each
  // change is made while no decoder holds the file: Windows lets no one write a file that is
  // open for reading.)
  bytes[2 * 840 + 91] = 4;
  folder.write("t.xtc", bytes);
  std::string problem;
  std::vector<float> xyz(600);
  FrameBox box{};
  {
    TrajectoryDecoder decoder;
    ASSERT_TRUE(decoder.open(index, problem)) << problem;
    EXPECT_TRUE(decoder.decode(1, 200, xyz, box, problem)) << problem;
    EXPECT_FALSE(decoder.decode(2, 200, xyz, box, problem));
    EXPECT_EQ(problem, "frame 3: the frame has changed since the file was indexed");
  }
  folder.write("t.xtc", bytes.substr(0, 3 * 840 + 100));
  TrajectoryDecoder decoder;
  ASSERT_TRUE(decoder.open(index, problem)) << problem;
  EXPECT_FALSE(decoder.decode(3, 200, xyz, box, problem));
  EXPECT_EQ(problem, "frame 4: the file ends inside the frame");
}

} // namespace
} // namespace kavri
