#include "spline/fit_background.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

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

// The P-independent system; false on an interval of 0.
bool set_up(std::span<const double> x, std::span<const double> y, std::span<const double> dy,
            std::span<double, kBandSize> band, FitStart& start) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kGridPoints);
  start = FitStart{};
  start.n = n;
  if (setup_spline_system(x, dy, y, band, start.rhs)) {
    start.step = power_of_two_step(band, n);
    return true;
  }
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

// Lane k of a joint solve's u and resid as a solution table.
void take_lane(const LaneSolution& scratch, int k, int lanes, int n,
               std::span<double, kSolutionSize> solution) {
  const auto u = table_column(solution, 2);
  const auto r = table_column(solution, 1);
  for (int i = 0; i < n; ++i) {
    u[i] = scratch.u[static_cast<std::size_t>(i) * lanes + k];
    r[i] = scratch.resid[static_cast<std::size_t>(i) * lanes + k];
  }
}

}  // namespace

void make_background(double p, std::span<const double> y, std::span<const double> dy,
                     std::span<double, kCoefSize> coef) {
  const int n = static_cast<int>(y.size());
  const auto f = table_column(coef, 1);
  const auto r = f;
  for (int i = 0; i < n; ++i) f[i] = y[i] - 6.0 * (1.0 - p) * (dy[i] * dy[i]) * r[i];
}

void make_coefficients(double p, std::span<const double> y, std::span<const double> dy,
                       std::span<const double, kGridPoints> h, std::span<double, kCoefSize> coef) {
  const int n = static_cast<int>(y.size());
  const auto f = table_column(coef, 1);
  const auto f1 = table_column(coef, 2);
  const auto f2 = table_column(coef, 3);
  const auto f3 = table_column(coef, 4);
  const auto u = f2;
  make_background(p, y, dy, coef);
  for (int i = 0; i < n; ++i) f2[i] = 6.0 * p * u[i];
  for (int i = 0; i + 1 < n; ++i) {
    f3[i] = (f2[i + 1] - f2[i]) / h[i];
    f1[i] = (f[i + 1] - f[i]) / h[i] - (f2[i] + f3[i] * h[i] / 3.0) * h[i] / 2.0;
  }
}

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
  if (fit.status() == FitStatus::ok)
    make_coefficients(fit.p(), y.first(start.n), dy, table_column(band, 4), coef);
  return fit.status();
}

void fit_prepared_lanes(SimdPath path, std::span<const double> dy, std::span<const double> s,
                        const FitStart& start, std::span<const double, kBandSize> band,
                        LaneSolution& scratch, std::span<double* const> solution,
                        std::span<double> p, std::span<FitStatus> status) {
  const int lanes = solve_lanes(path);
  assert(s.size() == static_cast<std::size_t>(lanes) && solution.size() == s.size() &&
         p.size() == s.size() && status.size() == s.size());
  const int n = start.n;
  auto table = [&](int k) { return std::span<double, kSolutionSize>(solution[k], kSolutionSize); };
  std::array<std::optional<Secant>, kMaxLanes> fits;
  for (int k = 0; k < lanes; ++k)
    fits[k].emplace(s[k], start, table_column(table(k), 2), table_column(table(k), 1));
  std::array<double, kMaxLanes> solve_p{};
  std::array<bool, kMaxLanes> wants{};
  for (;;) {
    bool any = false;
    for (int k = 0; k < lanes; ++k) {
      wants[k] = fits[k]->wants_solve();
      any = any || wants[k];
      // A finished fit's lane solves again at its last p, unread.
      solve_p[k] = fits[k]->p();
    }
    if (!any) break;
    const unsigned zero_pivots = solve_spline_lanes(
        path, std::span<const double>(solve_p).first(lanes), band, start.rhs, dy, start.step, n,
        scratch);
    for (int k = 0; k < lanes; ++k) {
      if (!wants[k]) continue;
      const bool ok = (zero_pivots >> k & 1u) == 0;
      fits[k]->solved(ok, ok && fits[k]->wants_sum() ? scratch.sum[k] : 0.0);
      if (fits[k]->finished() && fits[k]->status() == FitStatus::ok)
        take_lane(scratch, k, lanes, n, table(k));
    }
  }
  for (int k = 0; k < lanes; ++k) {
    status[k] = fits[k]->status();
    p[k] = fits[k]->p();
  }
}

}  // namespace chiextract::detail
