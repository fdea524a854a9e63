#include "spline/fit_background.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace chiextract::detail {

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

// residual_sum of two fits at once, each its own running sum in increasing
// i: the two chains of additions overlap.
std::array<double, 2> residual_sums(std::span<const double> r0, std::span<const double> r1,
                                    std::span<const double> dy, int n) {
  double sum0 = 0.0, sum1 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t0 = r0[i] * dy[i];
    sum0 += t0 * t0;
    const double t1 = r1[i] * dy[i];
    sum1 += t1 * t1;
  }
  return {sum0, sum1};
}

// The P-independent system; false on an interval of 0.
bool set_up(std::span<const double> x, std::span<const double> y, std::span<const double> dy,
            std::span<double, kBandSize> band, FitStart& start) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kGridPoints);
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

namespace {

// One fit's secant iteration on P as a sequence of solves: while it is not
// finished it wants a solve at p into its u and r, and solved() takes the
// outcome with, where wants_sum() asks for it, the residual_sum of the new
// r. The steps and tests are fit_background's, in its order.
class Secant {
 public:
  Secant(double s, const FitStart& start, std::span<double, kGridPoints> u,
         std::span<double, kGridPoints> r)
      : s_(s) {
    if (start.setup != FitStatus::ok) {
      finish(start.setup);
      return;
    }
    if (s <= 0.0) {
      p_ = 1.0;
      last_solve_ = true;
      return;
    }
    // P = 0 as prepared.
    if (start.at_zero != FitStatus::ok) {
      finish(start.at_zero);
      return;
    }
    p_ = 0.0;
    const double sf = start.sf;
    if (sf <= s) {
      std::copy_n(start.u.begin(), start.n, u.begin());
      std::copy_n(start.resid.begin(), start.n, r.begin());
      finish(FitStatus::ok);
      return;
    }
    sfold_ = sf;
    p_ = (sf - s) / (24.0 * start.t);
    if (std::isnan(p_)) {
      finish(FitStatus::nan_parameter);
      return;
    }
    solves_ = 1;
  }

  bool finished() const { return finished_; }
  FitStatus status() const { return status_; }
  double p() const { return p_; }

  // Before each solve of the iteration: the bound on their number.
  bool wants_solve() {
    if (!finished_ && !last_solve_ && solves_ > kMaxSecantSolves) finish(FitStatus::too_many_steps);
    return !finished_;
  }

  // Whether solved() needs the residual sum of a successful solve.
  bool wants_sum() const { return !last_solve_; }

  void solved(bool ok, double sum) {
    if (!ok) return finish(FitStatus::zero_pivot);
    if (last_solve_) return finish(FitStatus::ok);
    const double sf = (1.0 - p_) * (1.0 - p_) * sum * 36.0;
    if (std::isnan(sf)) return finish(FitStatus::nan_residual);
    if (sf <= kAcceptFactor * s_) return finish(FitStatus::ok);
    if (sf >= sfold_) {
      // The residual sum stopped falling: take the interpolating spline.
      p_ = 1.0;
      last_solve_ = true;
      return;
    }
    const double c = (p_ - pold_) / (sf - sfold_) * (sf - s_);
    pold_ = p_;
    p_ = p_ - c;
    sfold_ = sf;
    if (p_ >= 1.0) p_ = 1.0 - std::sqrt(s_ / sfold_) * (1.0 - pold_);
    if (std::isnan(p_)) return finish(FitStatus::nan_parameter);
    ++solves_;
  }

 private:
  void finish(FitStatus status) {
    status_ = status;
    finished_ = true;
  }

  double s_;
  double p_ = 1.0, pold_ = 0.0, sfold_ = 0.0;
  int solves_ = 0;
  bool last_solve_ = false;  // the next solve ends the fit
  bool finished_ = false;
  FitStatus status_ = FitStatus::ok;
};

// Values and derivatives of the spline of parameter p at the points, from
// u (column 3 of COEF) and Q u (column 1).
void convert(double p, std::span<const double> y, std::span<const double> dy,
             std::span<const double, kGridPoints> h, std::span<double, kCoefSize> coef, int n) {
  const auto f = table_column(coef, 1);
  const auto f1 = table_column(coef, 2);
  const auto f2 = table_column(coef, 3);
  const auto f3 = table_column(coef, 4);
  const auto r = f;
  const auto u = f2;
  for (int i = 0; i < n; ++i) f[i] = y[i] - 6.0 * (1.0 - p) * (dy[i] * dy[i]) * r[i];
  for (int i = 0; i < n; ++i) f2[i] = 6.0 * p * u[i];
  for (int i = 0; i + 1 < n; ++i) {
    f3[i] = (f2[i + 1] - f2[i]) / h[i];
    f1[i] = (f[i + 1] - f[i]) / h[i] - (f2[i] + f3[i] * h[i] / 3.0) * h[i] / 2.0;
  }
}

}  // namespace

FitStatus fit_prepared(std::span<const double> y, std::span<const double> dy, double s,
                       const FitStart& start, std::span<double, kBandSize> band,
                       std::span<double, kCoefSize> coef) {
  // While the iteration runs: column 3 is the solution u, 1 the product Q u
  // (the residuals up to a factor).
  const auto u = table_column(coef, 3);
  const auto r = table_column(coef, 1);
  Secant fit(s, start, u, r);
  while (fit.wants_solve()) {
    const bool ok = solve_spline_system(fit.p(), band, start.rhs, start.n, u, r);
    fit.solved(ok, ok && fit.wants_sum() ? residual_sum(r, dy, start.n) : 0.0);
  }
  if (fit.status() == FitStatus::ok) convert(fit.p(), y, dy, table_column(band, 4), coef, start.n);
  return fit.status();
}

std::array<FitStatus, 2> fit_prepared_pair(std::span<const double> y, std::span<const double> dy,
                                           const std::array<double, 2>& s, const FitStart& start,
                                           std::span<double, kBandSize> band,
                                           std::span<double, kPairScratchSize> scratch,
                                           const std::array<std::span<double, kCoefSize>, 2>& coef) {
  const int n = start.n;
  const std::array<std::span<double, kGridPoints>, 2> u = {table_column(coef[0], 3),
                                                        table_column(coef[1], 3)};
  const std::array<std::span<double, kGridPoints>, 2> r = {table_column(coef[0], 1),
                                                        table_column(coef[1], 1)};
  std::array<Secant, 2> fits = {Secant(s[0], start, u[0], r[0]), Secant(s[1], start, u[1], r[1])};
  for (;;) {
    const bool want0 = fits[0].wants_solve(), want1 = fits[1].wants_solve();
    if (want0 && want1) {
      const auto ok = solve_spline_pair({fits[0].p(), fits[1].p()}, band, start.rhs, n,
                                        {{{band.data(), u[0].data(), r[0].data()},
                                          {scratch.data(), u[1].data(), r[1].data()}}});
      const bool sum0 = ok[0] && fits[0].wants_sum(), sum1 = ok[1] && fits[1].wants_sum();
      std::array<double, 2> sums = {0.0, 0.0};
      if (sum0 && sum1)
        sums = residual_sums(r[0], r[1], dy, n);
      else if (sum0 || sum1)
        sums[sum0 ? 0 : 1] = residual_sum(r[sum0 ? 0 : 1], dy, n);
      fits[0].solved(ok[0], sums[0]);
      fits[1].solved(ok[1], sums[1]);
    } else if (want0 || want1) {
      // One fit left: it solves alone, in BAND's own columns 1..3, which
      // the finished one no longer needs.
      const int k = want0 ? 0 : 1;
      const bool ok = solve_spline_system(fits[k].p(), band, start.rhs, n, u[k], r[k]);
      fits[k].solved(ok, ok && fits[k].wants_sum() ? residual_sum(r[k], dy, n) : 0.0);
    } else {
      break;
    }
  }
  std::array<FitStatus, 2> status;
  for (int k = 0; k < 2; ++k) {
    status[k] = fits[k].status();
    if (status[k] == FitStatus::ok) convert(fits[k].p(), y, dy, table_column(band, 4), coef[k], n);
  }
  return status;
}

}  // namespace chiextract::detail
