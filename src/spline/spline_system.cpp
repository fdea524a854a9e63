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

  const double six1p = 6.0 * (1.0 - p);
  const double twop = 2.0 * p;
  for (int i = 2; i <= n - 1; ++i) {
    B(i, 1) = twop * (h(i - 1) + h(i)) + six1p * B(i, 5);
    B(i, 2) = p * h(i) + six1p * B(i, 6);
    B(i, 3) = six1p * B(i, 7);
  }

  // L E L^T in place, no pivoting: column 1 becomes the pivots, columns 2
  // and 3 the multipliers of the two sub-diagonals.
  for (int i = 2; i <= n - 2; ++i) {
    if (B(i, 1) == 0.0) return false;
    const double r1 = B(i, 2) / B(i, 1);
    B(i + 1, 1) = B(i + 1, 1) - r1 * B(i, 2);
    B(i + 1, 2) = B(i + 1, 2) - r1 * B(i, 3);
    B(i, 2) = r1;
    const double r2 = B(i, 3) / B(i, 1);
    B(i + 2, 1) = B(i + 2, 1) - r2 * B(i, 3);
    B(i, 3) = r2;
  }

  U(1) = 0.0;
  B(1, 3) = 0.0;
  U(2) = RHS(2);
  for (int i = 2; i <= n - 2; ++i)
    U(i + 1) = (RHS(i + 1) - B(i - 1, 3) * U(i - 1)) - B(i, 2) * U(i);

  if (B(n - 1, 1) == 0.0) return false;
  U(n) = 0.0;
  U(n - 1) = U(n - 1) / B(n - 1, 1);
  for (int i = n - 2; i >= 2; --i)
    U(i) = (U(i) / B(i, 1) - U(i + 2) * B(i, 3)) - B(i, 2) * U(i + 1);

  auto d = [&](int i) { return (U(i + 1) - U(i)) / h(i); };
  resid[0] = d(1);
  for (int i = 2; i <= n - 1; ++i) resid[i - 1] = d(i) - d(i - 1);
  resid[n - 1] = -d(n - 1);
  return true;
}
