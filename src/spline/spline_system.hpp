#pragma once
// Banded linear algebra of the cubic smoothing spline (Reinsch) for one value
// of the spline parameter P:
//   (6 (1 - P) Q^T D^2 Q + P R) u = Q^T y,  u(1) = u(N) = 0,
// with Q the second divided differences, D = diag(DY), R the tridiagonal
// matrix with 2 (h(i-1) + h(i)) on the diagonal and h(i) beside it.
#include <array>
#include <span>

#include "chiextract/constants.hpp"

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

// Where one system of a joint solve keeps what solve_spline_system keeps:
// BAND columns 1..3 (the first 3 x kGridPoints elements of `band`), u, resid.
struct SolveOut {
  double* band;
  double* u;
  double* resid;
};

// solve_spline_system for two values of p on the set-up in `shared`
// (columns 4..7 read, never written), each system into its own `out`, the
// two solves interleaved row by row: the same bits as two separate solves,
// in little more than the time of one. Element k is false on a zero pivot
// of system k. An out.band may be `shared` itself.
std::array<bool, 2> solve_spline_pair(const std::array<double, 2>& p,
                                      std::span<const double, kBandSize> shared,
                                      std::span<const double, kGridPoints> rhs, int n,
                                      const std::array<SolveOut, 2>& out);

}  // namespace chiextract::detail
