#include "spline/fit_background.hpp"

#include <cassert>
#include <cmath>

namespace {

// SF <= 1.01 S accepts a fit; 1.01 is the float constant widened.
constexpr double kAcceptFactor = static_cast<double>(1.01f);

}  // namespace

FitStatus fit_background(std::span<const double> x, std::span<const double> y,
                         std::span<const double> dy, double s,
                         std::span<double, kBandSize> band,
                         std::span<double, kCoefSize> coef) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kFitRows);
  // While the search runs: column 4 is the right-hand side, 3 the solution
  // u, 1 the product Q u (the residuals up to a factor).
  const auto rhs = table_column(coef, 4);
  const auto u = table_column(coef, 3);
  const auto r = table_column(coef, 1);
  const auto h = table_column(band, 4);

  if (!setup_spline_system(x, dy, y, band, rhs)) return FitStatus::zero_interval;
  auto solve = [&](double p) { return solve_spline_system(p, band, rhs, n, u, r); };
  // sum (r(i) DY(i))^2 in increasing i; SF(P) = 36 (1 - P)^2 times this.
  auto residual_sum = [&] {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double t = r[i] * dy[i];
      sum += t * t;
    }
    return sum;
  };

  double p = 1.0;
  if (s <= 0.0) {
    if (!solve(p)) return FitStatus::zero_pivot;
  } else {
    p = 0.0;
    if (!solve(p)) return FitStatus::zero_pivot;
    double sf = 36.0 * residual_sum();
    if (std::isnan(sf)) return FitStatus::nan_residual;
    if (!(sf <= s)) {
      double pold = 0.0;
      double sfold = sf;
      double t = 0.0;
      for (int i = 1; i < n; ++i)
        t += h[i - 1] * (u[i - 1] * (u[i - 1] + u[i]) + u[i] * u[i]);
      p = (sf - s) / (24.0 * t);
      if (std::isnan(p)) return FitStatus::nan_parameter;
      for (int solves = 1;; ++solves) {
        if (solves > kMaxSecantSolves) return FitStatus::too_many_steps;
        if (!solve(p)) return FitStatus::zero_pivot;
        sf = (1.0 - p) * (1.0 - p) * residual_sum() * 36.0;
        if (std::isnan(sf)) return FitStatus::nan_residual;
        if (sf <= kAcceptFactor * s) break;
        if (sf >= sfold) {
          // The residual sum stopped falling: take the interpolating spline.
          p = 1.0;
          if (!solve(p)) return FitStatus::zero_pivot;
          break;
        }
        const double c = (p - pold) / (sf - sfold) * (sf - s);
        pold = p;
        p = p - c;
        sfold = sf;
        if (p >= 1.0) p = 1.0 - std::sqrt(s / sfold) * (1.0 - pold);
        if (std::isnan(p)) return FitStatus::nan_parameter;
      }
    }
  }

  // Values and derivatives of the spline of parameter p at the points.
  const auto f = table_column(coef, 1);
  const auto f1 = table_column(coef, 2);
  const auto f2 = table_column(coef, 3);
  const auto f3 = table_column(coef, 4);
  for (int i = 0; i < n; ++i) f[i] = y[i] - 6.0 * (1.0 - p) * (dy[i] * dy[i]) * r[i];
  for (int i = 0; i < n; ++i) f2[i] = 6.0 * p * u[i];
  for (int i = 0; i + 1 < n; ++i) {
    f3[i] = (f2[i + 1] - f2[i]) / h[i];
    f1[i] = (f[i + 1] - f[i]) / h[i] - (f2[i] + f3[i] * h[i] / 3.0) * h[i] / 2.0;
  }
  return FitStatus::ok;
}
