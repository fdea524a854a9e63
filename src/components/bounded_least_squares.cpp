#include "components/bounded_least_squares.hpp"

#include <array>
#include <cmath>

namespace chiextract::components {

namespace {

// An orthonormal basis (p x (p - 1)) of the vectors of p values summing to
// 0: the last p - 1 columns of the Householder reflection taking the unit
// vector of equal values to the first axis.
Small sum_free_basis(int p) {
  const double equal = 1.0 / std::sqrt(static_cast<double>(p));
  SmallVector u = SmallVector::Constant(p, equal);
  u(0) = equal - 1.0;  // written, not updated: g++ 12 under TSan takes u(0) for unset
  Small h = Small::Identity(p, p) - (2.0 / u.squaredNorm()) * u * u.transpose();
  return h.rightCols(p - 1);
}

// min |R_P x_P - b| over the weights in P (the others 0), with sum x_P = 1
// when asked; x gets the solution in the places of P.
SmallVector solve_on(const Small& r, const SmallVector& b, const std::array<bool, kMaxStandards>& free,
                     bool sum_to_one) {
  const int m = static_cast<int>(r.rows());
  std::array<int, kMaxStandards> index{};
  int p = 0;
  for (int j = 0; j < m; ++j)
    if (free[static_cast<std::size_t>(j)]) index[static_cast<std::size_t>(p++)] = j;
  Small rp(m, p);
  for (int k = 0; k < p; ++k) rp.col(k) = r.col(index[static_cast<std::size_t>(k)]);
  SmallVector xp(p);
  if (!sum_to_one) {
    xp = rp.householderQr().solve(b);
  } else {
    const SmallVector start = SmallVector::Constant(p, 1.0 / static_cast<double>(p));
    xp = start;
    if (p > 1) {
      const Small z = sum_free_basis(p);
      const Small rz = rp * z;
      const SmallVector step = rz.householderQr().solve(SmallVector(b - rp * start));
      xp += z * step;
    }
  }
  SmallVector x = SmallVector::Zero(m);
  for (int k = 0; k < p; ++k) x(index[static_cast<std::size_t>(k)]) = xp(k);
  return x;
}

}  // namespace

SmallVector bounded_least_squares(const Small& r, const SmallVector& b, const Bounds& bounds) {
  const int m = static_cast<int>(r.rows());
  std::array<bool, kMaxStandards> free{};
  if (!bounds.non_negative) {
    free.fill(true);
    return solve_on(r, b, free, bounds.sum_to_one);
  }
  // Below this a gradient or a weight counts as 0: rounding of R^T b.
  const double tolerance = 1e-12 * (r.norm() * b.norm() + std::numeric_limits<double>::min());
  SmallVector x = SmallVector::Zero(m);
  if (bounds.sum_to_one) {
    // The best single standard: feasible, and optimal on its own.
    int best = 0;
    double best_miss = std::numeric_limits<double>::infinity();
    for (int j = 0; j < m; ++j) {
      const double miss = (r.col(j) - b).squaredNorm();
      if (miss < best_miss) best_miss = miss, best = j;
    }
    free[static_cast<std::size_t>(best)] = true;
    x(best) = 1.0;
  }
  const int most_steps = 3 * m + 10;  // Lawson and Hanson's loop ends in far fewer
  for (int step = 0; step < most_steps; ++step) {
    const SmallVector gradient = r.transpose() * (b - r * x);
    // The multiplier of the sum: the gradient, equal over the free weights
    // at the optimum on them.
    double multiplier = 0;
    int in_free = 0;
    if (bounds.sum_to_one) {
      for (int j = 0; j < m; ++j)
        if (free[static_cast<std::size_t>(j)]) multiplier += gradient(j), ++in_free;
      multiplier /= in_free;
    }
    int enter = -1;
    double most = tolerance;
    for (int j = 0; j < m; ++j)
      if (!free[static_cast<std::size_t>(j)] && gradient(j) - multiplier > most) most = gradient(j) - multiplier, enter = j;
    if (enter < 0) break;
    free[static_cast<std::size_t>(enter)] = true;
    for (;;) {
      const SmallVector trial = solve_on(r, b, free, bounds.sum_to_one);
      double alpha = 1.0;
      bool inside = true;
      for (int j = 0; j < m; ++j)
        if (free[static_cast<std::size_t>(j)] && trial(j) <= 0) {
          inside = false;
          const double d = x(j) - trial(j);
          if (d > 0) alpha = std::min(alpha, x(j) / d);
        }
      if (inside) {
        x = trial;
        break;
      }
      x += alpha * (trial - x);
      for (int j = 0; j < m; ++j)
        if (free[static_cast<std::size_t>(j)] && x(j) <= tolerance) {
          free[static_cast<std::size_t>(j)] = false;
          x(j) = 0;
        }
      if (bounds.sum_to_one) x /= x.sum();  // back on the plane after the zeros
    }
  }
  return x;
}

}  // namespace chiextract::components
