#pragma once
// The least squares of the linear combinations, on the small triangle of
// the standards' QR factorisation: min |R x - b| with x >= 0 unless
// negative weights are allowed, and sum x = 1 when asked.
#include <Eigen/Dense>

namespace chiextract::components {

inline constexpr int kMaxStandards = 16;  // standards of one fit

// Fixed-capacity vectors and matrices: one fit allocates nothing.
using Small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kMaxStandards, kMaxStandards>;
using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxStandards, 1>;

struct Bounds {
  bool non_negative = true;
  bool sum_to_one = false;
};

// x minimising |R x - b| under `bounds` (R m x m upper triangular and
// invertible, m <= kMaxStandards; not checked). With non_negative it is
// the active-set method of C. L. Lawson and R. J. Hanson, Solving Least
// Squares Problems (Prentice-Hall 1974), ch. 23, algorithm NNLS; with the
// sum too, the same method held on the plane sum x = 1 (started from the
// best single standard, the multiplier of the sum taken from the free
// weights' gradient).
SmallVector bounded_least_squares(const Small& r, const SmallVector& b, const Bounds& bounds);

}  // namespace chiextract::components
