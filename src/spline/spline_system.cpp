#include "spline/spline_system.hpp"

#include <cassert>

// The routines below index from 1, as the algebra is written: B(i, j) is
// row i of column j of BAND, h(i) = B(i, 4) = x(i+1) - x(i).

bool setup_spline_system(std::span<const double> x, std::span<const double> dy,
                         std::span<const double> y, std::span<double, kBandSize> band,
                         std::span<double, kFitRows> rhs) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kFitRows && dy.size() >= x.size() && y.size() >= x.size());
  auto B = [&](int i, int j) -> double& { return band[(j - 1) * kFitRows + (i - 1)]; };
  auto X = [&](int i) { return x[i - 1]; };
  auto DY = [&](int i) { return dy[i - 1]; };
  auto Y = [&](int i) { return y[i - 1]; };

  for (int i = 1; i <= n - 1; ++i)
    if (X(i + 1) - X(i) == 0.0) return false;

  B(1, 4) = X(2) - X(1);
  for (int i = 2; i <= n - 1; ++i) {
    B(i, 4) = X(i + 1) - X(i);
    B(i, 1) = DY(i - 1) / B(i - 1, 4);
    B(i, 2) = (-DY(i)) / B(i, 4) - DY(i) / B(i - 1, 4);
    B(i, 3) = DY(i + 1) / B(i, 4);
  }
  B(n, 1) = 0.0;
  for (int i = 2; i <= n - 1; ++i)
    B(i, 5) = (B(i, 1) * B(i, 1) + B(i, 2) * B(i, 2)) + B(i, 3) * B(i, 3);
  for (int i = 3; i <= n - 1; ++i)
    B(i - 1, 6) = B(i - 1, 2) * B(i, 1) + B(i - 1, 3) * B(i, 2);
  B(n - 1, 6) = 0.0;
  for (int i = 4; i <= n - 1; ++i) B(i - 2, 7) = B(i - 2, 3) * B(i, 1);
  B(n - 2, 7) = 0.0;
  B(n - 1, 7) = 0.0;

  auto g = [&](int i) { return (Y(i + 1) - Y(i)) / B(i, 4); };
  for (int i = 2; i <= n - 1; ++i) rhs[i - 1] = g(i) - g(i - 1);
  return true;
}

bool solve_spline_system(double p, std::span<double, kBandSize> band,
                         std::span<const double, kFitRows> rhs, int n,
                         std::span<double, kFitRows> u, std::span<double, kFitRows> resid) {
  assert(n >= 3 && n <= kFitRows);
  auto B = [&](int i, int j) -> double& { return band[(j - 1) * kFitRows + (i - 1)]; };
  auto h = [&](int i) { return band[3 * kFitRows + (i - 1)]; };
  auto U = [&](int i) -> double& { return u[i - 1]; };
  auto RHS = [&](int i) { return rhs[i - 1]; };

  // The system for p, row i = 2 .. N-1:
  //   B(i,1) = 2p (h(i-1) + h(i)) + 6(1-p) B(i,5), B(i,2) = p h(i) + 6(1-p) B(i,6),
  //   B(i,3) = 6(1-p) B(i,7),
  // each row formed just before the factorisation first reads it.
  const double six1p = 6.0 * (1.0 - p);
  const double twop = 2.0 * p;
  auto diagonal = [&](int i) { return twop * (h(i - 1) + h(i)) + six1p * B(i, 5); };
  auto first_off = [&](int i) { return p * h(i) + six1p * B(i, 6); };
  auto second_off = [&](int i) { return six1p * B(i, 7); };
  // Column 1 of row j as the factorisation first reads it: row N is not
  // part of the system formed for p and keeps what BAND holds.
  auto column1 = [&](int j) { return j <= n - 1 ? diagonal(j) : B(j, 1); };

  // L E L^T in place, no pivoting: column 1 becomes the pivots, columns 2
  // and 3 the multipliers of the two sub-diagonals. The entries still to be
  // updated, B(i,1), B(i,2), B(i+1,1), B(i+1,2) and B(i+2,1), stay in
  // registers (p1, p2, q1, q2, s1), so the chain of pivots, one division,
  // one product and one difference a row, never waits for memory. Row by
  // row, as soon as its multipliers are known, the same pass takes the
  // forward step
  //   U(i+1) = (RHS(i+1) - B(i-1,3) U(i-1)) - B(i,2) U(i)
  // and the division U(i) / B(i,1) that begins the back substitution, off
  // that chain; U(i) in memory becomes U(i) / B(i,1).
  double p1 = diagonal(2), p2 = first_off(2);
  double q1 = column1(3), q2 = n >= 4 ? first_off(3) : 0.0;
  double s1 = n >= 4 ? column1(4) : 0.0;
  U(1) = 0.0;
  B(1, 3) = 0.0;
  double r2_prev = 0.0;  // B(i-1,3)
  double u_prev = 0.0, u_cur = RHS(2);  // U(i-1), U(i) of the forward sweep
  for (int i = 2; i <= n - 2; ++i) {
    if (p1 == 0.0) return false;
    const double c3 = second_off(i);
    const double r1 = p2 / p1;
    q1 = q1 - r1 * p2;
    q2 = q2 - r1 * c3;
    const double r2 = c3 / p1;
    s1 = s1 - r2 * c3;
    B(i, 1) = p1;
    B(i, 2) = r1;
    B(i, 3) = r2;
    const double u_next = (RHS(i + 1) - r2_prev * u_prev) - r1 * u_cur;
    U(i) = u_cur / p1;
    u_prev = u_cur;
    u_cur = u_next;
    r2_prev = r2;
    p1 = q1;
    p2 = q2;
    q1 = s1;
    q2 = i + 2 <= n - 1 ? first_off(i + 2) : 0.0;
    s1 = i + 3 <= n ? column1(i + 3) : 0.0;
  }
  // Rows N-1 and N as the factorisation leaves them.
  B(n - 1, 1) = p1;
  B(n - 1, 2) = p2;
  B(n - 1, 3) = second_off(n - 1);
  B(n, 1) = q1;

  // Back substitution U(i) = (U(i) / B(i,1) - U(i+2) B(i,3)) - B(i,2) U(i+1)
  // downwards, with the divided differences d(i) = (U(i+1) - U(i)) / h(i)
  // and resid = Q u, resid(i) = d(i) - d(i-1), as each U(i) is known.
  if (B(n - 1, 1) == 0.0) return false;
  U(n) = 0.0;
  double u_hi = 0.0, u_mid = u_cur / B(n - 1, 1);  // U(i+2), U(i+1)
  U(n - 1) = u_mid;
  double d_hi = (u_hi - u_mid) / h(n - 1);  // d(i+1)
  resid[n - 1] = -d_hi;
  for (int i = n - 2; i >= 2; --i) {
    const double ui = (U(i) - u_hi * B(i, 3)) - B(i, 2) * u_mid;
    U(i) = ui;
    const double d = (u_mid - ui) / h(i);
    resid[i] = d_hi - d;
    d_hi = d;
    u_hi = u_mid;
    u_mid = ui;
  }
  const double d1 = (u_mid - U(1)) / h(1);
  resid[1] = d_hi - d1;
  resid[0] = d1;
  return true;
}
