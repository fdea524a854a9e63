#pragma once
// Banded linear algebra of the cubic smoothing spline (Reinsch) for one value
// of the spline parameter P:
//   (6 (1 - P) Q^T D^2 Q + P R) u = Q^T y,  u(1) = u(N) = 0,
// with Q the second divided differences, D = diag(DY), R the tridiagonal
// matrix with 2 (h(i-1) + h(i)) on the diagonal and h(i) beside it.
#include <array>
#include <span>

#include "chiextract/constants.hpp"
#include "simd/simd_path.hpp"

namespace chiextract::detail {

// BAND and COEF have a row for each point of the k grid.
inline constexpr int kBandColumns = 7;
inline constexpr int kCoefColumns = 4;
inline constexpr int kBandSize = kBandColumns * kGridPoints;
inline constexpr int kCoefSize = kCoefColumns * kGridPoints;

// Column j (counted from 1) of a column-major table of kGridPoints rows.
inline std::span<double, kGridPoints> table_column(std::span<double> table, int j) {
  return table.subspan(static_cast<std::size_t>(j - 1) * kGridPoints).first<kGridPoints>();
}

// Builds the P-independent part for the points (x, y) with uncertainties dy,
// all of length N (3 <= N <= 320): BAND column 4 = h(i) = x(i+1) - x(i),
// columns 1..3 the band of Q^T D, columns 5..7 the band of Q^T D^2 Q, and
// rhs(2 .. N-1) = Q^T y (rhs(1) and rhs(N) are not written).
// Returns false, with BAND partly written, on an interval of exactly 0.
[[nodiscard]] bool setup_spline_system(std::span<const double> x,
                                       std::span<const double> dy,
                                       std::span<const double> y,
                                       std::span<double, kBandSize> band,
                                       std::span<double, kGridPoints> rhs);

// Assembles the system for `p` into BAND columns 1..3 (from columns 4..7),
// factorises it as L E L^T in place without pivoting, solves for u (u(1) =
// u(N) = 0) and forms resid = Q u, elements 1..N. rhs elements 1 and N are
// never read. Returns false on a pivot of exactly 0; u, resid and BAND
// columns 1..3 then hold no result.
[[nodiscard]] bool solve_spline_system(double p, std::span<double, kBandSize> band,
                                       std::span<const double, kGridPoints> rhs, int n,
                                       std::span<double, kGridPoints> u,
                                       std::span<double, kGridPoints> resid);

// Joint solves: one system per lane of a few vectors of doubles, each lane
// through exactly the operations solve_spline_system takes for its p, so
// that the lanes' chains of dependent divisions, which bound the time of a
// solve, run side by side. A path solves solve_lanes(path) systems at once.
inline constexpr int kMaxLanes = 8;
int solve_lanes(SimdPath path);

// The interval h(i) = BAND(i,4), i = 1 .. N-1, when all are one and the
// same power of two (points on a uniform grid of such a step, as the k
// grid's 0.0625), else 0.
double power_of_two_step(std::span<const double, kBandSize> band, int n);

// What a joint solve leaves, lane k of row i (from 0) at [i * lanes + k]:
// u and resid as solve_spline_system leaves them, the factorisation's two
// multipliers a row (read by the solve only), and for each lane the
// residual sum over i < N of (resid(i) dy(i))^2 in increasing i.
struct LaneSolution {
  alignas(64) std::array<double, kGridPoints * kMaxLanes> u, resid, r1, r2;
  alignas(64) std::array<double, kMaxLanes> sum;
};

// solve_spline_system for the solve_lanes(path) values p on the set-up in
// `band` (columns 4..7 read, nothing written), with the residual sums for
// the uncertainties dy; `step` is power_of_two_step of the set-up. Returns the lanes that met a pivot of exactly 0 as
// bits (bit k for lane k); their values are no result.
unsigned solve_spline_lanes(SimdPath path, std::span<const double> p,
                            std::span<const double, kBandSize> band,
                            std::span<const double, kGridPoints> rhs, std::span<const double> dy,
                            double step, int n, LaneSolution& out);

}  // namespace chiextract::detail
