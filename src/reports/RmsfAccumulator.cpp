// The fit and the sums of the RMSF of a trajectory. Everything is computed in double precision
// from the frame's 32-bit coordinates; each deviation is taken from the (fitted) reference, so
// the sums stay small and the variance loses no digits to a large mean.
#include "reports/RmsfAccumulator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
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
    : atoms_(reference.size() / 3), choice_(choice), target_(reference.size()),
      reference_(reference.begin(), reference.end()) {
  for (std::size_t i = 0; i < atoms_; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      target_[k * atoms_ + i] = reference[3 * i + k];
    }
  }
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
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < atoms_; ++i) {
        target_[k * atoms_ + i] -= centre[k];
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

std::span<const double> RmsfSums::deviations(int axis) const {
  const std::size_t atoms = squared_.size();
  return std::span<const double>(deviation_).subspan(static_cast<std::size_t>(axis) * atoms, atoms);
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
  const std::size_t atoms = squared_.size();
  for (std::size_t i = 0; i < atoms; ++i) {
    const double mean[3] = {deviation_[i] / frames, deviation_[atoms + i] / frames,
                            deviation_[2 * atoms + i] / frames};
    const double variance = squared_[i] / frames - dot3(mean, mean);
    rmsf[i] = variance > 0 ? std::sqrt(variance) : 0.0;
  }
}

FrameSummer::FrameSummer(const RmsfReference& reference)
    : reference_(reference), placed_(3 * reference.atoms()) {}

namespace {

// The miss of an atom from where it is expected, moved by whole box vectors to the image
// nearest that place: rounded in fractional coordinates, exact whenever the true miss is well
// inside the box (a quarter of its shortest vector); a miss still larger is checked against
// the 26 images around.
void nearestImage(double (&miss)[3], const Matrix3& inverse, const BoxVectors& box, double large) {
  double f[3];
  for (int k = 0; k < 3; ++k) {
    f[k] = std::floor(miss[0] * inverse[k] + miss[1] * inverse[3 + k] + miss[2] * inverse[6 + k] +
                      0.5);
  }
  for (int k = 0; k < 3; ++k) {
    miss[k] -= f[0] * box[k] + f[1] * box[3 + k] + f[2] * box[6 + k];
  }
  if (dot3(miss, miss) <= large) {
    return;
  }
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

} // namespace

namespace {

// What a fit needs of the placed frame, summed as the atoms are placed: the weighted centre
// and the covariance with the centred reference. The reference is centred with the same
// weights, so sum(w (x - c) y) = sum(w x y) and the frame need not be centred first.
struct FitSums {
  const double* w;
  const double* y; // planar: all x, then all y, then all z
  std::size_t atoms;
  double cx = 0, cy = 0, cz = 0;
  double sxx = 0, sxy = 0, sxz = 0, syx = 0, syy = 0, syz = 0, szx = 0, szy = 0, szz = 0;

  void operator()(std::size_t i, double px, double py, double pz) {
    const double wx = w[i] * px, wy = w[i] * py, wz = w[i] * pz;
    const double yx = y[i], yy = y[atoms + i], yz = y[2 * atoms + i];
    cx += wx;
    cy += wy;
    cz += wz;
    sxx += wx * yx;
    sxy += wx * yy;
    sxz += wx * yz;
    syx += wy * yx;
    syy += wy * yy;
    syz += wy * yz;
    szx += wz * yx;
    szy += wz * yy;
    szz += wz * yz;
  }
};

struct NoSums {
  void operator()(std::size_t, double, double, double) {}
};

} // namespace

// Each atom at the image nearest to where its anchor, already placed, and the reference's step
// from anchor to atom put it; the first atom nearest to its reference position. A miss shorter
// than half the narrowest width of the box needs no image at all, which is nearly every atom of
// a frame. Without a box (none stored, or one that is no box) the atoms stay as stored.
template <typename Sink>
void FrameSummer::place(std::span<const float> xyz, const BoxVectors& box, Sink& sink) {
  const std::size_t atoms = reference_.atoms_;
  double* px = placed_.data();
  double* py = px + atoms;
  double* pz = py + atoms;
  Matrix3 inverse;
  if (!reference_.choice_.whole || !invertBox(box, inverse)) {
    for (std::size_t i = 0; i < atoms; ++i) {
      px[i] = xyz[3 * i];
      py[i] = xyz[3 * i + 1];
      pz[i] = xyz[3 * i + 2];
      sink(i, px[i], py[i], pz[i]);
    }
    return;
  }
  // |f_k| = |miss . column k of the inverse| <= |miss| |column k|: within 0.5 for every k
  // while |miss|^2 < 0.25 / (the largest squared column).
  double widest = 0;
  double shortest = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    widest = std::max(widest, inverse[k] * inverse[k] + inverse[3 + k] * inverse[3 + k] +
                                  inverse[6 + k] * inverse[6 + k]);
    shortest = std::min(shortest, dot3(&box[3 * k], &box[3 * k]));
  }
  const double inside = 0.25 / widest;
  const double large = shortest / 16; // (a quarter of the shortest vector)^2
  const std::uint32_t* anchor = reference_.anchor_.data();
  const double* step = reference_.anchorStep_.data();
  const double* ref = reference_.reference_.data();
  for (std::size_t i = 0; i < atoms; ++i) {
    const std::uint32_t a = anchor[i];
    const double expected[3] = {(i == 0 ? ref[0] : px[a]) + step[3 * i],
                                (i == 0 ? ref[1] : py[a]) + step[3 * i + 1],
                                (i == 0 ? ref[2] : pz[a]) + step[3 * i + 2]};
    double x[3] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
    double miss[3] = {x[0] - expected[0], x[1] - expected[1], x[2] - expected[2]};
    if (dot3(miss, miss) >= inside) {
      nearestImage(miss, inverse, box, large);
      x[0] = expected[0] + miss[0];
      x[1] = expected[1] + miss[1];
      x[2] = expected[2] + miss[2];
    }
    px[i] = x[0];
    py[i] = x[1];
    pz[i] = x[2];
    sink(i, x[0], x[1], x[2]);
  }
}

void FrameSummer::addFrame(std::span<const float> xyz, const BoxVectors& box, RmsfSums& sums) {
  const RmsfReference& r = reference_;
  if (!r.choice_.fit) {
    NoSums none;
    place(xyz, box, none);
    addDeviations({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, sums);
    return;
  }
  FitSums fit{r.weights_.data(), r.target_.data(), r.atoms_};
  place(xyz, box, fit);
  addDeviations(optimalRotation({fit.sxx, fit.sxy, fit.sxz, fit.syx, fit.syy, fit.syz, fit.szx,
                                 fit.szy, fit.szz}),
                {fit.cx, fit.cy, fit.cz}, sums);
}

namespace {

#if defined(__GNUC__)
// Two atoms at a time, each lane computed by exactly the operations of one atom alone.
using Lanes = double __attribute__((vector_size(16)));
#else
using Lanes = double;
#endif
constexpr std::size_t lanes = sizeof(Lanes) / sizeof(double);

template <typename T> T load(const double* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T> void store(double* at, T value) { std::memcpy(at, &value, sizeof value); }

// The rotation and the centre as values of T: copied once, out of reach of the stores into
// the sums, so the loop need not read them again after each store.
template <typename T> struct Transform {
  T m[9];
  T c[3];
  Transform(const Matrix3& rotation, const double (&centre)[3]) {
    for (int k = 0; k < 9; ++k) {
      m[k] = T{} + rotation[k];
    }
    for (int k = 0; k < 3; ++k) {
      c[k] = T{} + centre[k];
    }
  }
};

// d = m (p - c) - y, added to the sums with |d|^2: the same steps for one atom or a pair.
template <typename T>
void addDeviation(const Transform<T>& t, const double* const (&p)[3], const double* const (&y)[3],
                  double* const (&sum)[3], double* squared, std::size_t i) {
  const T x0 = load<T>(p[0] + i) - t.c[0], x1 = load<T>(p[1] + i) - t.c[1],
          x2 = load<T>(p[2] + i) - t.c[2];
  const T d0 = t.m[0] * x0 + t.m[1] * x1 + t.m[2] * x2 - load<T>(y[0] + i);
  const T d1 = t.m[3] * x0 + t.m[4] * x1 + t.m[5] * x2 - load<T>(y[1] + i);
  const T d2 = t.m[6] * x0 + t.m[7] * x1 + t.m[8] * x2 - load<T>(y[2] + i);
  store(sum[0] + i, load<T>(sum[0] + i) + d0);
  store(sum[1] + i, load<T>(sum[1] + i) + d1);
  store(sum[2] + i, load<T>(sum[2] + i) + d2);
  store(squared + i, load<T>(squared + i) + (d0 * d0 + d1 * d1 + d2 * d2));
}

} // namespace

// Without a fit the rotation is the identity and the centre 0, and y is the reference as given,
// so d = p - reference exactly (1 * x + 0 * y + 0 * z is x).
void FrameSummer::addDeviations(const Matrix3& rotation, const std::array<double, 3>& centre,
                                RmsfSums& sums) {
  const std::size_t atoms = reference_.atoms_;
  const double* placed = placed_.data();
  const double* target = reference_.target_.data();
  double* deviation = sums.deviation_.data();
  const double c[3] = {centre[0], centre[1], centre[2]};
  const double* const p[3] = {placed, placed + atoms, placed + 2 * atoms};
  const double* const y[3] = {target, target + atoms, target + 2 * atoms};
  double* const sum[3] = {deviation, deviation + atoms, deviation + 2 * atoms};
  const Transform<Lanes> pairs(rotation, c);
  const Transform<double> single(rotation, c);
  double* squared = sums.squared_.data();
  std::size_t i = 0;
  for (; i + lanes <= atoms; i += lanes) {
    addDeviation(pairs, p, y, sum, squared, i);
  }
  for (; i < atoms; ++i) {
    addDeviation(single, p, y, sum, squared, i);
  }
  ++sums.frames_;
}

} // namespace kavri
