#include "spline/fit_background.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// SF <= 1.01 S accepts a fit; 1.01 is the float constant widened.
constexpr double kAcceptFactor = static_cast<double>(1.01f);

// sum (r(i) DY(i))^2 in increasing i; SF(P) = 36 (1 - P)^2 times this.
double residual_sum(std::span<const double> r, std::span<const double> dy, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = r[i] * dy[i];
    sum += t * t;
  }
  return sum;
}

// The P-independent system; false on an interval of 0.
bool set_up(std::span<const double> x, std::span<const double> y, std::span<const double> dy,
            std::span<double, kBandSize> band, FitStart& start) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kFitRows);
  start = FitStart{};
  start.n = n;
  if (setup_spline_system(x, dy, y, band, start.rhs)) return true;
  start.setup = FitStatus::zero_interval;
  return false;
}

// The solve at P = 0, its SF and T.
void solve_at_zero(std::span<const double> dy, std::span<double, kBandSize> band,
                   FitStart& start) {
  const int n = start.n;
  if (!solve_spline_system(0.0, band, start.rhs, n, start.u, start.resid)) {
    start.at_zero = FitStatus::zero_pivot;
    return;
  }
  start.sf = 36.0 * residual_sum(start.resid, dy, n);
  if (std::isnan(start.sf)) {
    start.at_zero = FitStatus::nan_residual;
    return;
  }
  const auto h = table_column(band, 4);
  const auto& u = start.u;
  double t = 0.0;
  for (int i = 1; i < n; ++i) t += h[i - 1] * (u[i - 1] * (u[i - 1] + u[i]) + u[i] * u[i]);
  start.t = t;
}

}  // namespace

void prepare_fit(std::span<const double> x, std::span<const double> y,
                 std::span<const double> dy, std::span<double, kBandSize> band,
                 FitStart& start) {
  if (set_up(x, y, dy, band, start)) solve_at_zero(dy, band, start);
}

FitStatus fit_background(std::span<const double> x, std::span<const double> y,
                         std::span<const double> dy, double s,
                         std::span<double, kBandSize> band,
                         std::span<double, kCoefSize> coef) {
  // The P = 0 solve only where the fit needs it.
  FitStart start;
  if (set_up(x, y, dy, band, start) && s > 0.0) solve_at_zero(dy, band, start);
  return fit_prepared(y, dy, s, start, band, coef);
}

FitStatus fit_prepared(std::span<const double> y, std::span<const double> dy, double s,
                       const FitStart& start, std::span<double, kBandSize> band,
                       std::span<double, kCoefSize> coef) {
  const int n = start.n;
  if (start.setup != FitStatus::ok) return start.setup;
  // While the search runs: column 3 is the solution u, 1 the product Q u
  // (the residuals up to a factor).
  const auto u = table_column(coef, 3);
  const auto r = table_column(coef, 1);
  const auto h = table_column(band, 4);
  auto solve = [&](double p) { return solve_spline_system(p, band, start.rhs, n, u, r); };

  double p = 1.0;
  if (s <= 0.0) {
    if (!solve(p)) return FitStatus::zero_pivot;
  } else {
    // P = 0 as prepared.
    if (start.at_zero != FitStatus::ok) return start.at_zero;
    p = 0.0;
    double sf = start.sf;
    if (sf <= s) {
      std::copy_n(start.u.begin(), n, u.begin());
      std::copy_n(start.resid.begin(), n, r.begin());
    } else {
      double pold = 0.0;
      double sfold = sf;
      p = (sf - s) / (24.0 * start.t);
      if (std::isnan(p)) return FitStatus::nan_parameter;
      for (int solves = 1;; ++solves) {
        if (solves > kMaxSecantSolves) return FitStatus::too_many_steps;
        if (!solve(p)) return FitStatus::zero_pivot;
        sf = (1.0 - p) * (1.0 - p) * residual_sum(r, dy, n) * 36.0;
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
