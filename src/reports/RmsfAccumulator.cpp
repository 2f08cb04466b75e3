// The fit and the sums of the RMSF of a trajectory. Everything is computed in double precision
// from the frame's 32-bit coordinates; each deviation is taken from the (fitted) reference, so
// the sums stay small and the variance loses no digits to a large mean.
#include "reports/RmsfAccumulator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kavri {
namespace {

using Matrix4 = std::array<std::array<double, 4>, 4>;

// The Jacobi rotation that zeroes a[p][q] of the symmetric matrix `a`, gathered into the
// eigenvectors `v` (one a column).
void rotate(Matrix4& a, Matrix4& v, int p, int q) {
  const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
  const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
  const double c = 1.0 / std::sqrt(t * t + 1.0);
  const double s = t * c;
  const double tau = s / (1.0 + c);
  const double apq = a[p][q];
  a[p][p] -= t * apq;
  a[q][q] += t * apq;
  a[p][q] = a[q][p] = 0.0;
  for (int r = 0; r < 4; ++r) {
    if (r != p && r != q) {
      const double arp = a[r][p];
      const double arq = a[r][q];
      a[r][p] = a[p][r] = arp - s * (arq + tau * arp);
      a[r][q] = a[q][r] = arq + s * (arp - tau * arq);
    }
    const double vrp = v[r][p];
    const double vrq = v[r][q];
    v[r][p] = vrp - s * (vrq + tau * vrp);
    v[r][q] = vrq + s * (vrp - tau * vrq);
  }
}

// Cyclic Jacobi sweeps until every off-diagonal element is exactly 0: after the first sweeps an
// element too small to change either diagonal element it stands between is set to 0, as the
// classic routine does, so the sweeps end after a handful for any matrix.
void diagonalise(Matrix4& a, Matrix4& v) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      v[r][c] = r == c ? 1.0 : 0.0;
    }
  }
  for (int sweep = 0; sweep < 64; ++sweep) {
    bool offDiagonal = false;
    for (int p = 0; p < 3; ++p) {
      for (int q = p + 1; q < 4; ++q) {
        if (a[p][q] == 0.0) {
          continue;
        }
        const double small = 1e3 * std::fabs(a[p][q]);
        if (sweep >= 3 && std::fabs(a[p][p]) + small == std::fabs(a[p][p]) &&
            std::fabs(a[q][q]) + small == std::fabs(a[q][q])) {
          a[p][q] = a[q][p] = 0.0;
          continue;
        }
        rotate(a, v, p, q);
        offDiagonal = true;
      }
    }
    if (!offDiagonal) {
      return;
    }
  }
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The inverse of the box matrix (rows a, b, c), false for a box that is no box: none stored, a
// flat one, or one that is not finite.
bool invertBox(const BoxVectors& b, Matrix3& inverse) {
  const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) +
                     b[2] * (b[3] * b[7] - b[4] * b[6]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-9) {
    return false;
  }
  const double r = 1.0 / det;
  inverse = {(b[4] * b[8] - b[5] * b[7]) * r, (b[2] * b[7] - b[1] * b[8]) * r,
             (b[1] * b[5] - b[2] * b[4]) * r, (b[5] * b[6] - b[3] * b[8]) * r,
             (b[0] * b[8] - b[2] * b[6]) * r, (b[2] * b[3] - b[0] * b[5]) * r,
             (b[3] * b[7] - b[4] * b[6]) * r, (b[1] * b[6] - b[0] * b[7]) * r,
             (b[0] * b[4] - b[1] * b[3]) * r};
  return std::all_of(inverse.begin(), inverse.end(), [](double x) { return std::isfinite(x); });
}

// The reference's atoms in cells of a uniform grid, for the search of each atom's anchor.
constexpr double cellSize = 0.5; // nm

std::int64_t cellOf(double coordinate) {
  const double cell = std::floor(coordinate / cellSize);
  return static_cast<std::int64_t>(std::clamp(cell, -1e9, 1e9));
}

std::size_t bucketOf(std::int64_t x, std::int64_t y, std::int64_t z, std::size_t mask) {
  const std::uint64_t h = static_cast<std::uint64_t>(x) * 73856093u ^
                          static_cast<std::uint64_t>(y) * 19349663u ^
                          static_cast<std::uint64_t>(z) * 83492791u;
  return static_cast<std::size_t>((h ^ (h >> 29)) & mask);
}

// The anchor of every atom: the previous atom when it lies within a bond's length, else the
// nearest earlier atom in the cube of 3, 5 or 7 cells around it (the smallest that holds one),
// else the previous atom after all. Atoms of a protein mostly follow an atom they are bonded
// to; the search finds a neighbour for the atom after a long side chain, for the first atom of
// a chain that packs against an earlier one, and for each water, so that a whole complex is
// kept together as the reference has it.
void findAnchors(std::span<const double> ref, std::vector<std::uint32_t>& anchor) {
  const std::size_t atoms = ref.size() / 3;
  anchor.assign(atoms, 0);
  if (atoms < 2) {
    return;
  }
  std::size_t buckets = 1;
  while (buckets < 2 * atoms) {
    buckets *= 2;
  }
  const std::size_t mask = buckets - 1;
  std::vector<std::int64_t> cell(3 * atoms);
  std::vector<std::uint32_t> start(buckets + 1, 0);
  for (std::size_t i = 0; i < atoms; ++i) {
    for (int k = 0; k < 3; ++k) {
      cell[3 * i + k] = cellOf(ref[3 * i + k]);
    }
    ++start[bucketOf(cell[3 * i], cell[3 * i + 1], cell[3 * i + 2], mask) + 1];
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    start[b + 1] += start[b];
  }
  std::vector<std::uint32_t> members(atoms);
  {
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < atoms; ++i) {
      members[fill[bucketOf(cell[3 * i], cell[3 * i + 1], cell[3 * i + 2], mask)]++] =
          static_cast<std::uint32_t>(i);
    }
  }
  constexpr double bondLength = 0.2; // nm: C-H 0.11, C-C 0.15, C-S 0.18
  for (std::size_t i = 1; i < atoms; ++i) {
    const double* at = &ref[3 * i];
    double gap[3] = {at[0] - at[-3], at[1] - at[-2], at[2] - at[-1]};
    anchor[i] = static_cast<std::uint32_t>(i - 1);
    if (dot3(gap, gap) <= bondLength * bondLength) {
      continue;
    }
    double nearest = std::numeric_limits<double>::infinity();
    for (std::int64_t reach = 1; reach <= 3 && nearest == std::numeric_limits<double>::infinity();
         ++reach) {
      for (std::int64_t dx = -reach; dx <= reach; ++dx) {
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
          for (std::int64_t dz = -reach; dz <= reach; ++dz) {
            const std::int64_t cx = cell[3 * i] + dx;
            const std::int64_t cy = cell[3 * i + 1] + dy;
            const std::int64_t cz = cell[3 * i + 2] + dz;
            const std::size_t b = bucketOf(cx, cy, cz, mask);
            for (std::uint32_t m = start[b]; m < start[b + 1] && members[m] < i; ++m) {
              const std::uint32_t j = members[m];
              if (cell[3 * j] != cx || cell[3 * j + 1] != cy || cell[3 * j + 2] != cz) {
                continue; // another cell in the same bucket
              }
              const double d[3] = {at[0] - ref[3 * j], at[1] - ref[3 * j + 1],
                                   at[2] - ref[3 * j + 2]};
              const double squared = dot3(d, d);
              if (squared < nearest) {
                nearest = squared;
                anchor[i] = j;
              }
            }
          }
        }
      }
    }
  }
}

} // namespace

// Horn's matrix of the covariance S (S[3a+b] = sum(w x_a y_b)):
//   Sxx+Syy+Szz  Syz-Szy      Szx-Sxz      Sxy-Syx
//   Syz-Szy      Sxx-Syy-Szz  Sxy+Syx      Szx+Sxz
//   Szx-Sxz      Sxy+Syx     -Sxx+Syy-Szz  Syz+Szy
//   Sxy-Syx      Szx+Sxz      Syz+Szy     -Sxx-Syy+Szz
// The eigenvector of its largest eigenvalue is the quaternion (q0, q1, q2, q3) of the rotation
// that takes x onto y.
Matrix3 optimalRotation(const Matrix3& s) {
  const double xx = s[0], xy = s[1], xz = s[2], yx = s[3], yy = s[4], yz = s[5], zx = s[6],
               zy = s[7], zz = s[8];
  Matrix4 n = {{{xx + yy + zz, yz - zy, zx - xz, xy - yx},
                {yz - zy, xx - yy - zz, xy + yx, zx + xz},
                {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
                {xy - yx, zx + xz, yz + zy, -xx - yy + zz}}};
  Matrix4 v;
  diagonalise(n, v);
  int largest = 0;
  for (int k = 1; k < 4; ++k) {
    if (n[k][k] > n[largest][largest]) {
      largest = k;
    }
  }
  double q0 = v[0][largest], q1 = v[1][largest], q2 = v[2][largest], q3 = v[3][largest];
  const double norm = std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
  q0 /= norm;
  q1 /= norm;
  q2 /= norm;
  q3 /= norm;
  return {q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3,
          2 * (q1 * q2 - q0 * q3),
          2 * (q1 * q3 + q0 * q2),
          2 * (q2 * q1 + q0 * q3),
          q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3,
          2 * (q2 * q3 - q0 * q1),
          2 * (q3 * q1 - q0 * q2),
          2 * (q3 * q2 + q0 * q1),
          q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3};
}

RmsfReference::RmsfReference(std::span<const double> reference, std::span<const double> weights,
                             FitChoice choice)
    : atoms_(reference.size() / 3), choice_(choice), target_(reference.begin(), reference.end()),
      reference_(reference.begin(), reference.end()) {
  if (choice.fit) {
    double total = 0;
    for (std::size_t i = 0; i < atoms_; ++i) {
      total += weights[i];
    }
    weights_.resize(atoms_);
    double centre[3] = {0, 0, 0};
    for (std::size_t i = 0; i < atoms_; ++i) {
      weights_[i] = weights[i] / total;
      for (int k = 0; k < 3; ++k) {
        centre[k] += weights_[i] * reference[3 * i + k];
      }
    }
    for (std::size_t i = 0; i < atoms_; ++i) {
      for (int k = 0; k < 3; ++k) {
        target_[3 * i + k] -= centre[k];
      }
    }
  }
  if (choice.whole) {
    findAnchors(reference, anchor_);
    anchorStep_.resize(3 * atoms_);
    for (std::size_t i = 0; i < atoms_; ++i) {
      for (int k = 0; k < 3; ++k) {
        anchorStep_[3 * i + k] = reference[3 * i + k] - reference[3 * anchor_[i] + k];
      }
    }
  }
}

RmsfSums::RmsfSums(std::size_t atoms) : deviation_(3 * atoms, 0.0), squared_(atoms, 0.0) {}

void RmsfSums::clear() {
  std::fill(deviation_.begin(), deviation_.end(), 0.0);
  std::fill(squared_.begin(), squared_.end(), 0.0);
  frames_ = 0;
}

void RmsfSums::merge(const RmsfSums& block) {
  for (std::size_t i = 0; i < deviation_.size(); ++i) {
    deviation_[i] += block.deviation_[i];
  }
  for (std::size_t i = 0; i < squared_.size(); ++i) {
    squared_[i] += block.squared_[i];
  }
  frames_ += block.frames_;
}

// RMSF^2 = <|d|^2> - |<d>|^2 for the deviations d of an atom from its reference position: the
// mean squared distance from the atom's mean position. A rounding below 0 counts as 0.
void RmsfSums::rmsf(std::span<double> rmsf) const {
  if (frames_ == 0) {
    std::fill(rmsf.begin(), rmsf.end(), 0.0);
    return;
  }
  const double frames = static_cast<double>(frames_);
  for (std::size_t i = 0; i < squared_.size(); ++i) {
    const double mean[3] = {deviation_[3 * i] / frames, deviation_[3 * i + 1] / frames,
                            deviation_[3 * i + 2] / frames};
    const double variance = squared_[i] / frames - dot3(mean, mean);
    rmsf[i] = variance > 0 ? std::sqrt(variance) : 0.0;
  }
}

FrameSummer::FrameSummer(const RmsfReference& reference)
    : reference_(reference), placed_(3 * reference.atoms()) {}

void FrameSummer::placeAsStored(std::span<const float> xyz) {
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    placed_[i] = static_cast<double>(xyz[i]);
  }
}

// Each atom at the image nearest to where its anchor, already placed, and the reference's step
// from anchor to atom put it; the first atom nearest to its reference position. The image comes
// from rounding the fractional coordinates of the miss, exact whenever the true miss is well
// inside the box (a quarter of its shortest vector); a larger one is checked against the 26
// images around.
void FrameSummer::placeWhole(std::span<const float> xyz, const BoxVectors& box) {
  Matrix3 inverse;
  if (!invertBox(box, inverse)) {
    placeAsStored(xyz);
    return;
  }
  double shortest = std::numeric_limits<double>::infinity();
  for (int v = 0; v < 3; ++v) {
    shortest = std::min(shortest, dot3(&box[3 * v], &box[3 * v]));
  }
  const double large = shortest / 16; // (a quarter of the shortest vector)^2
  const std::uint32_t* anchor = reference_.anchor_.data();
  const double* step = reference_.anchorStep_.data();
  const double* ref = reference_.reference_.data();
  double* placed = placed_.data();
  const std::size_t atoms = reference_.atoms_;
  for (std::size_t i = 0; i < atoms; ++i) {
    double x[3] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
    double expected[3];
    if (i == 0) {
      expected[0] = ref[0];
      expected[1] = ref[1];
      expected[2] = ref[2];
    } else {
      const double* from = &placed[3 * anchor[i]];
      expected[0] = from[0] + step[3 * i];
      expected[1] = from[1] + step[3 * i + 1];
      expected[2] = from[2] + step[3 * i + 2];
    }
    double miss[3] = {x[0] - expected[0], x[1] - expected[1], x[2] - expected[2]};
    double f[3];
    for (int k = 0; k < 3; ++k) {
      f[k] = miss[0] * inverse[k] + miss[1] * inverse[3 + k] + miss[2] * inverse[6 + k];
    }
    if (std::fabs(f[0]) > 0.5 || std::fabs(f[1]) > 0.5 || std::fabs(f[2]) > 0.5) {
      double n[3] = {std::floor(f[0] + 0.5), std::floor(f[1] + 0.5), std::floor(f[2] + 0.5)};
      for (int k = 0; k < 3; ++k) {
        miss[k] -= n[0] * box[k] + n[1] * box[3 + k] + n[2] * box[6 + k];
      }
      if (dot3(miss, miss) > large) {
        double best[3] = {miss[0], miss[1], miss[2]};
        for (int a = -1; a <= 1; ++a) {
          for (int b = -1; b <= 1; ++b) {
            for (int c = -1; c <= 1; ++c) {
              double m[3];
              for (int k = 0; k < 3; ++k) {
                m[k] = miss[k] - (a * box[k] + b * box[3 + k] + c * box[6 + k]);
              }
              if (dot3(m, m) < dot3(best, best)) {
                best[0] = m[0];
                best[1] = m[1];
                best[2] = m[2];
              }
            }
          }
        }
        miss[0] = best[0];
        miss[1] = best[1];
        miss[2] = best[2];
      }
      for (int k = 0; k < 3; ++k) {
        x[k] = expected[k] + miss[k];
      }
    }
    placed[3 * i] = x[0];
    placed[3 * i + 1] = x[1];
    placed[3 * i + 2] = x[2];
  }
}

void FrameSummer::addFrame(std::span<const float> xyz, const BoxVectors& box, RmsfSums& sums) {
  const RmsfReference& r = reference_;
  if (r.choice_.whole) {
    placeWhole(xyz, box);
  } else {
    placeAsStored(xyz);
  }
  const std::size_t atoms = r.atoms_;
  const double* p = placed_.data();
  double* deviation = sums.deviation_.data();
  double* squared = sums.squared_.data();
  if (!r.choice_.fit) {
    const double* ref = r.reference_.data();
    for (std::size_t i = 0; i < atoms; ++i) {
      const double d[3] = {p[3 * i] - ref[3 * i], p[3 * i + 1] - ref[3 * i + 1],
                           p[3 * i + 2] - ref[3 * i + 2]};
      deviation[3 * i] += d[0];
      deviation[3 * i + 1] += d[1];
      deviation[3 * i + 2] += d[2];
      squared[i] += dot3(d, d);
    }
    ++sums.frames_;
    return;
  }
  // The centre of mass and the covariance with the centred reference in one pass: the
  // reference is centred with the same weights, so sum(w (x - c) y) = sum(w x y).
  const double* w = r.weights_.data();
  const double* y = r.target_.data();
  double centre[3] = {0, 0, 0};
  Matrix3 covariance{};
  for (std::size_t i = 0; i < atoms; ++i) {
    const double wx[3] = {w[i] * p[3 * i], w[i] * p[3 * i + 1], w[i] * p[3 * i + 2]};
    centre[0] += wx[0];
    centre[1] += wx[1];
    centre[2] += wx[2];
    for (int a = 0; a < 3; ++a) {
      covariance[3 * a] += wx[a] * y[3 * i];
      covariance[3 * a + 1] += wx[a] * y[3 * i + 1];
      covariance[3 * a + 2] += wx[a] * y[3 * i + 2];
    }
  }
  const Matrix3 rotation = optimalRotation(covariance);
  for (std::size_t i = 0; i < atoms; ++i) {
    const double x[3] = {p[3 * i] - centre[0], p[3 * i + 1] - centre[1], p[3 * i + 2] - centre[2]};
    const double d[3] = {dot3(&rotation[0], x) - y[3 * i], dot3(&rotation[3], x) - y[3 * i + 1],
                         dot3(&rotation[6], x) - y[3 * i + 2]};
    deviation[3 * i] += d[0];
    deviation[3 * i + 1] += d[1];
    deviation[3 * i + 2] += d[2];
    squared[i] += dot3(d, d);
  }
  ++sums.frames_;
}

} // namespace kavri
