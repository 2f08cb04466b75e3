// The RMSF of atoms over the frames of a trajectory: each frame made whole across the periodic
// box, fitted onto the reference (centre of mass onto the reference's, then the rotation that
// minimises the weighted squared deviation, by Horn's quaternion method), and its deviations
// from the reference summed in double precision. Frames are summed in blocks that are merged in
// a fixed order, so the result does not depend on how many threads made the blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavri {

/// A 3x3 matrix, row by row.
using Matrix3 = std::array<double, 9>;

/// The proper rotation R that maximises sum(w y . R x) for the weighted covariance
/// `covariance[3a+b] = sum(w x_a y_b)` of centred points x (a frame) and y (the reference):
/// the eigenvector of the largest eigenvalue of Horn's symmetric 4x4 matrix, found by Jacobi
/// sweeps to convergence, as a unit quaternion turned into a matrix. The identity when every
/// rotation fits equally well (a zero covariance).
Matrix3 optimalRotation(const Matrix3& covariance);

/// How frames are laid onto the reference before their deviations are summed.
struct FitChoice {
  bool fit = true;   ///< false: frames as they are (after the periodic images)
  bool whole = true; ///< put each atom at the periodic image nearest where the reference puts it
};

/// What stays the same for every frame: the reference, the fit weights and the order in which
/// atoms are made whole. Built once; read by every thread at once.
class RmsfReference {
public:
  /// `reference` holds 3 coordinates an atom (nm); `weights` one per atom for the fit (masses,
  /// or all 1), not read without a fit. The weights of a fit must have a positive sum.
  RmsfReference(std::span<const double> reference, std::span<const double> weights,
                FitChoice choice);

  std::size_t atoms() const { return atoms_; }

  /// For each atom after the first, the earlier atom next to which it is made whole: the
  /// nearest earlier atom in the reference among those within a few tenths of a nm, or else the
  /// atom before it. The first atom's entry is 0.
  std::span<const std::uint32_t> anchors() const { return anchor_; }

private:
  friend class FrameSummer;
  std::size_t atoms_;
  FitChoice choice_;
  std::vector<double> target_;    // 3 an atom: the reference, centred on its centre of mass
                                  // when frames are fitted
  std::vector<double> weights_;   // one an atom, normalised to a sum of 1 (a fit only)
  std::vector<double> reference_; // 3 an atom, as given
  std::vector<std::uint32_t> anchor_;
  std::vector<double> anchorStep_; // 3 an atom: its reference position less its anchor's
};

/// The sums of the frames of one block, or of all blocks merged: per atom, the sum of its
/// deviations from the fitted reference (3 values) and of their squared lengths.
class RmsfSums {
public:
  explicit RmsfSums(std::size_t atoms);

  /// Back to no frames, the storage kept.
  void clear();
  /// Adds the frames of `block`, atom by atom.
  void merge(const RmsfSums& block);

  std::uint64_t frames() const { return frames_; }

  /// The summed deviations along one axis (0, 1, 2 for x, y, z), one an atom.
  std::span<const double> deviations(int axis) const;

  /// The RMSF (nm) of every atom about its mean position over the frames summed; `rmsf` holds
  /// one value an atom. All 0 without frames.
  void rmsf(std::span<double> rmsf) const;

private:
  friend class FrameSummer;
  std::vector<double> deviation_; // planar: every atom's x, then y, then z
  std::vector<double> squared_;   // 1 an atom
  std::uint64_t frames_ = 0;
};

/// A periodic box, one row per box vector (nm); all zero for none.
using BoxVectors = std::array<double, 9>;

/// The work space of one thread: adds frames to a block's sums, allocating nothing once built.
class FrameSummer {
public:
  explicit FrameSummer(const RmsfReference& reference);

  /// Lays one frame (3 floats an atom, nm, at least as many atoms as the reference) onto the
  /// reference as chosen and adds its deviations to `sums`. `box` is the frame's periodic box.
  void addFrame(std::span<const float> xyz, const BoxVectors& box, RmsfSums& sums);

  /// The frame as last placed (made whole, before any fit), nm, planar: every atom's x, then
  /// every y, then every z.
  std::span<const double> placed() const { return placed_; }

private:
  // Places every atom of the frame into `placed_`, handing each to `sink` as it goes.
  // Adds d = rotation (placed - centre) - target of every atom to `sums`.
  void addDeviations(const Matrix3& rotation, const std::array<double, 3>& centre, RmsfSums& sums);
  template <typename Sink>
  void place(std::span<const float> xyz, const BoxVectors& box, Sink& sink);

  const RmsfReference& reference_;
  std::vector<double> placed_;
};

} // namespace kavri
