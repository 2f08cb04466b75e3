// The RMSF of frames: the optimal rotation recovered for known rotations (the half turns too,
// where the quaternion's scalar part is 0), the fit's weights, a moving atom's RMSF about its
// mean position, sums merged block by block, and the periodic images made whole in a
// rhombic-dodecahedron box.
#include "reports/RmsfAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kavri {
namespace {

// A small deterministic scatter of `atoms` points around (2, 3, 4) nm, a protein's few nm wide.
std::vector<double> scatter(std::size_t atoms, std::uint32_t seed = 12345) {
  std::vector<double> points(3 * atoms);
  std::uint32_t state = seed;
  for (double& x : points) {
    state = state * 1664525u + 1013904223u;
    x = static_cast<double>(state >> 8) / 16777216.0 * 3.0;
  }
  for (std::size_t i = 0; i < atoms; ++i) {
    points[3 * i] += 2;
    points[3 * i + 1] += 3;
    points[3 * i + 2] += 4;
  }
  return points;
}

// The rotation by `angle` about the unit axis (x, y, z), Rodrigues' formula.
Matrix3 rotationAbout(double x, double y, double z, double angle) {
  const double n = std::sqrt(x * x + y * y + z * z);
  x /= n;
  y /= n;
  z /= n;
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, t * x * y + s * z, t * y * y + c,
          t * y * z - s * x, t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

// `points` turned by `rotation` about the origin and moved by `shift`.
std::vector<double> moved(const std::vector<double>& points, const Matrix3& rotation,
                          const double (&shift)[3]) {
  std::vector<double> out(points.size());
  for (std::size_t i = 0; i < points.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      out[i + k] = rotation[3 * k] * points[i] + rotation[3 * k + 1] * points[i + 1] +
                   rotation[3 * k + 2] * points[i + 2] + shift[k];
    }
  }
  return out;
}

std::vector<float> asFloats(const std::vector<double>& points) {
  return std::vector<float>(points.begin(), points.end());
}

std::vector<double> rmsfOf(const RmsfSums& sums, std::size_t atoms) {
  std::vector<double> rmsf(atoms);
  sums.rmsf(rmsf);
  return rmsf;
}

constexpr BoxVectors noBox{};

struct RotationCase {
  const char* name;
  double axis[3];
  double angle;
};

constexpr double pi = std::numbers::pi;

constexpr RotationCase rotationCases[] = {
    {"none", {0, 0, 1}, 0},
    {"a quarter turn about z", {0, 0, 1}, pi / 2},
    {"a half turn about x", {1, 0, 0}, pi},
    {"a half turn about a skew axis", {1, -2, 0.5}, pi},
    {"nearly a half turn", {0.3, 0.4, -0.8}, pi - 1e-7},
    {"2.5 rad about a skew axis", {-1, 2, 3}, 2.5},
    {"a millionth of a radian", {2, 1, 1}, 1e-6},
};

TEST(OptimalRotation, RecoversAKnownRotation) {
  const std::vector<double> points = scatter(40);
  // Centred, with weights: the covariance of the rotated points with the points themselves.
  std::vector<double> weights(40);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = 1.0 + static_cast<double>(i % 7);
  }
  double centre[3] = {0, 0, 0};
  double total = 0;
  for (std::size_t i = 0; i < 40; ++i) {
    total += weights[i];
    for (int k = 0; k < 3; ++k) {
      centre[k] += weights[i] * points[3 * i + k];
    }
  }
  std::vector<double> y(points);
  for (std::size_t i = 0; i < 40; ++i) {
    for (int k = 0; k < 3; ++k) {
      y[3 * i + k] -= centre[k] / total;
    }
  }
  for (const RotationCase& c : rotationCases) {
    SCOPED_TRACE(c.name);
    const Matrix3 turn = rotationAbout(c.axis[0], c.axis[1], c.axis[2], c.angle);
    // x = turn^T y, so the rotation that takes x back onto y is `turn` itself.
    const Matrix3 back = {turn[0], turn[3], turn[6], turn[1], turn[4],
                          turn[7], turn[2], turn[5], turn[8]};
    const std::vector<double> x = moved(y, back, {0, 0, 0});
    Matrix3 covariance{};
    for (std::size_t i = 0; i < 40; ++i) {
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          covariance[3 * a + b] += weights[i] * x[3 * i + a] * y[3 * i + b];
        }
      }
    }
    const Matrix3 found = optimalRotation(covariance);
    for (int k = 0; k < 9; ++k) {
      EXPECT_NEAR(found[k], turn[k], 1e-13) << "element " << k;
    }
  }
}

TEST(OptimalRotation, IsTheIdentityForAZeroCovariance) {
  const Matrix3 found = optimalRotation(Matrix3{});
  const Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(found[k], identity[k]);
  }
}

// A rigid body moved about frame by frame has no fluctuation once fitted, whatever the moves.
TEST(FrameSummer, RigidMotionsGiveZeroRmsfOnceFitted) {
  const std::vector<double> reference = scatter(30);
  const std::vector<double> masses(30, 12.0);
  RmsfReference fitted(reference, masses, {.fit = true, .whole = false});
  FrameSummer summer(fitted);
  RmsfSums sums(30);
  for (const RotationCase& c : rotationCases) {
    const double shift[3] = {c.angle, -2 * c.angle, 0.5};
    const std::vector<float> frame =
        asFloats(moved(reference, rotationAbout(c.axis[0], c.axis[1], c.axis[2], c.angle), shift));
    summer.addFrame(frame, noBox, sums);
  }
  EXPECT_EQ(sums.frames(), std::size(rotationCases));
  for (double value : rmsfOf(sums, 30)) {
    EXPECT_LT(value, 1e-6); // the frames' own 32-bit rounding, nothing more
  }
}

// Without a fit, only a motion that is the same in every frame leaves no fluctuation.
TEST(FrameSummer, WithoutFitATranslationCountsUnlessConstant) {
  const std::vector<double> reference = scatter(5);
  RmsfReference asStored(reference, {}, {.fit = false, .whole = false});
  FrameSummer summer(asStored);
  const Matrix3 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  RmsfSums constant(5), alternating(5);
  for (int frame = 0; frame < 4; ++frame) {
    summer.addFrame(asFloats(moved(reference, identity, {0.5, 0.5, 0.5})), noBox, constant);
    const double side = frame % 2 == 0 ? 0.25 : -0.25; // 0.25 nm either side of the mean
    summer.addFrame(asFloats(moved(reference, identity, {0, side, 0})), noBox, alternating);
  }
  for (double value : rmsfOf(constant, 5)) {
    EXPECT_LT(value, 1e-6);
  }
  for (double value : rmsfOf(alternating, 5)) {
    EXPECT_NEAR(value, 0.25, 1e-6);
  }
}

// The fit is decided by the weighted atoms alone: those of weight 0 may go anywhere, and the
// weighted ones, moved rigidly, still fit exactly.
TEST(FrameSummer, OnlyWeightedAtomsDecideTheFit) {
  const std::vector<double> reference = scatter(12);
  std::vector<double> weights(12, 0.0);
  for (std::size_t i = 0; i < 6; ++i) {
    weights[i] = 1.0 + static_cast<double>(i);
  }
  RmsfReference fitted(reference, weights, {.fit = true, .whole = false});
  FrameSummer summer(fitted);
  RmsfSums sums(12);
  for (int frame = 0; frame < 5; ++frame) {
    std::vector<double> x = moved(reference, rotationAbout(1, frame, 2, 0.3 * frame), {1, 2, 3});
    for (std::size_t i = 6; i < 12; ++i) {
      x[3 * i + frame % 3] += 0.1 * frame; // the unweighted atoms wander off
    }
    summer.addFrame(asFloats(x), noBox, sums);
  }
  const std::vector<double> rmsf = rmsfOf(sums, 12);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_LT(rmsf[i], 1e-6) << "atom " << i;
  }
  for (std::size_t i = 6; i < 12; ++i) {
    EXPECT_GT(rmsf[i], 0.05) << "atom " << i;
  }
}

// On points that no rotation fits exactly, the rotation found beats every small turn away
// from it: sum(w y . R x) is largest there.
TEST(OptimalRotation, MaximisesTheWeightedOverlapOfNoisyPoints) {
  const std::size_t atoms = 20;
  std::vector<double> y = scatter(atoms);
  const std::vector<double> noise = scatter(atoms, 99);
  std::vector<double> x = moved(y, rotationAbout(1, 1, 0, 2.2), {0, 0, 0});
  Matrix3 covariance{};
  for (std::size_t i = 0; i < atoms; ++i) {
    const double w = i % 3 == 0 ? 32.06 : 1.008;
    for (int k = 0; k < 3; ++k) {
      x[3 * i + k] += 0.1 * (noise[3 * i + k] - 1.5); // about 0.1 nm of disorder
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        covariance[3 * a + b] += w * x[3 * i + a] * y[3 * i + b];
      }
    }
  }
  // sum(w y . R x) = sum over a, b of R[b][a] S[a][b].
  auto overlap = [&](const Matrix3& r) {
    double total = 0;
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        total += r[3 * b + a] * covariance[3 * a + b];
      }
    }
    return total;
  };
  const Matrix3 best = optimalRotation(covariance);
  const double axes[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -1, 2}};
  for (const auto& axis : axes) {
    for (double angle : {1e-3, -1e-3}) {
      const Matrix3 turn = rotationAbout(axis[0], axis[1], axis[2], angle);
      Matrix3 near{};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          for (int k = 0; k < 3; ++k) {
            near[3 * r + c] += turn[3 * r + k] * best[3 * k + c];
          }
        }
      }
      EXPECT_LT(overlap(near), overlap(best));
    }
  }
}

TEST(RmsfSums, MergedBlocksGiveTheSumsOfAllFrames) {
  const std::vector<double> reference = scatter(8);
  RmsfReference asStored(reference, {}, {.fit = false, .whole = false});
  FrameSummer summer(asStored);
  RmsfSums all(8), total(8), block(8);
  for (int frame = 0; frame < 10; ++frame) {
    const std::vector<float> x = asFloats(scatter(8, 7 + frame));
    summer.addFrame(x, noBox, all);
    summer.addFrame(x, noBox, block);
    if (frame % 4 == 3 || frame == 9) {
      total.merge(block);
      block.clear();
    }
  }
  EXPECT_EQ(total.frames(), 10u);
  EXPECT_EQ(block.frames(), 0u);
  const std::vector<double> expected = rmsfOf(all, 8), merged = rmsfOf(total, 8);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(merged[i], expected[i], 1e-14);
    EXPECT_GT(merged[i], 0.1);
  }
  EXPECT_EQ(rmsfOf(RmsfSums(8), 8), std::vector<double>(8, 0.0)) << "no frames";
}

// Two strands of 10 atoms 0.15 nm apart, side by side 0.4 nm apart but run in opposite
// directions, so the second strand's first atom lies next to the first atom of all; then one
// atom 5 nm from the rest.
std::vector<double> twoStrands() {
  std::vector<double> points;
  for (int i = 0; i < 10; ++i) {
    points.insert(points.end(), {1.0 + 0.15 * i, 1.0, 1.0});
  }
  for (int i = 0; i < 10; ++i) {
    points.insert(points.end(), {1.0 + 0.15 * i, 1.4, 1.0 + 0.01 * i});
  }
  points.insert(points.end(), {6.0, 6.0, 6.0});
  return points;
}

TEST(RmsfReference, AnchorsEachAtomToAnEarlierNeighbour) {
  const RmsfReference reference(twoStrands(), {}, {.fit = false, .whole = true});
  const auto anchors = reference.anchors();
  ASSERT_EQ(anchors.size(), 21u);
  EXPECT_EQ(anchors[1], 0u);  // bonded to the atom before
  EXPECT_EQ(anchors[10], 0u); // the second strand starts next to atom 0, not atom 9
  EXPECT_EQ(anchors[11], 10u);
  EXPECT_EQ(anchors[20], 19u); // no earlier atom near: the atom before
}

// A rhombic dodecahedron with square xy face, as GROMACS lays it out: a = (d, 0, 0),
// b = (0, d, 0), c = (d/2, d/2, d sqrt(2)/2).
BoxVectors dodecahedron(double d) {
  return {d, 0, 0, 0, d, 0, d / 2, d / 2, d * std::numbers::sqrt2 / 2};
}

// Atoms scattered over the images of a small box come back where the reference has them, in a
// turned and moved frame too; with --pbc none the same frame is taken as stored.
TEST(FrameSummer, PutsEveryAtomAtTheImageTheReferenceExpects) {
  const std::vector<double> reference = twoStrands();
  const std::size_t atoms = reference.size() / 3;
  const BoxVectors box = dodecahedron(2.5);
  const std::vector<double> frame =
      moved(reference, rotationAbout(1, 2, 3, 0.2), {0.05, -0.1, 0.08});
  std::vector<double> scattered(frame);
  for (std::size_t i = 0; i < atoms; ++i) {
    const int n[3] = {static_cast<int>(i % 5) - 2, static_cast<int>(i % 3) - 1,
                      static_cast<int>(i % 7) - 3};
    for (int k = 0; k < 3; ++k) {
      scattered[3 * i + k] += n[0] * box[k] + n[1] * box[3 + k] + n[2] * box[6 + k];
    }
  }
  const RmsfReference whole(reference, {}, {.fit = false, .whole = true});
  FrameSummer summer(whole);
  RmsfSums sums(atoms);
  summer.addFrame(asFloats(scattered), box, sums);
  // placed() is planar: every x, then every y, then every z.
  auto placedAt = [&](const FrameSummer& s, std::size_t i) {
    return s.placed()[(i % 3) * atoms + i / 3];
  };
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_NEAR(placedAt(summer, i), frame[i], 1e-5) << "coordinate " << i;
  }
  // Without a box the frame is taken as it is.
  summer.addFrame(asFloats(scattered), noBox, sums);
  EXPECT_NEAR(placedAt(summer, 3), scattered[3], 1e-6);
  const RmsfReference stored(reference, {}, {.fit = false, .whole = false});
  FrameSummer asStored(stored);
  asStored.addFrame(asFloats(scattered), box, sums);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_NEAR(placedAt(asStored, i), scattered[i], 1e-5);
  }
}

// Whole frames give the RMSF of the unbroken frames: frames broken across the box at random
// and the same frames unbroken, fitted, agree.
TEST(FrameSummer, BrokenFramesGiveTheRmsfOfWholeOnes) {
  const std::vector<double> reference = twoStrands();
  const std::size_t atoms = reference.size() / 3;
  const std::vector<double> masses(atoms, 14.0);
  const BoxVectors box = dodecahedron(7.0);
  const RmsfReference whole(reference, masses, {.fit = true, .whole = true});
  FrameSummer summer(whole);
  RmsfSums broken(atoms), unbroken(atoms);
  for (int f = 0; f < 6; ++f) {
    std::vector<double> frame = moved(reference, rotationAbout(f, 1, 2, 0.4 * f), {f * 0.3, 0, 1});
    const std::vector<double> noise = scatter(atoms, 50 + f);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      frame[i] += 0.02 * (noise[i] - 3.5);
    }
    summer.addFrame(asFloats(frame), box, unbroken);
    for (std::size_t i = 0; i < atoms; i += 2) {
      frame[3 * i + 2] -= box[8]; // every other atom one image down
      frame[3 * i] -= box[6];
      frame[3 * i + 1] -= box[7];
    }
    summer.addFrame(asFloats(frame), box, broken);
  }
  const std::vector<double> expected = rmsfOf(unbroken, atoms), found = rmsfOf(broken, atoms);
  for (std::size_t i = 0; i < atoms; ++i) {
    EXPECT_NEAR(found[i], expected[i], 2e-6) << "atom " << i;
  }
}

} // namespace
} // namespace kavri
