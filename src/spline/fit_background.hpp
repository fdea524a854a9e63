#pragma once
// The smoothing-spline background under an absorption spectrum.
#include <array>
#include <span>

#include "spline/spline_system.hpp"

namespace chiextract::detail {

// Bound on the solves of the secant iteration: far beyond any real fit
// (which settles in a handful), it only stops pathological data spinning.
inline constexpr int kMaxSecantSolves = 100000;

enum class FitStatus {
  ok,
  zero_interval,   // two equal abscissae
  zero_pivot,      // an exact zero pivot in the factorisation
  nan_residual,    // the residual sum SF became NaN
  nan_parameter,   // the spline parameter P became NaN
  too_many_steps,  // the secant iteration did not settle
};

// Natural cubic smoothing spline f of (x(i), y(i)), i = 1..N, 3 <= N <= 320:
// among all f with SF = sum ((y(i) - f(x(i))) / dy(i))^2 <= s it has the
// least integral of f''^2. s <= 0 gives the interpolating spline (P = 1);
// otherwise P = 0 (the weighted straight line) when that already meets s,
// else a secant search on P accepts SF <= 1.01f s, falling back to P = 1
// when SF stops falling. On `ok`, COEF (column-major, kGridPoints rows) holds
// f (col 1, rows 1..N), f' (col 2, rows 1..N-1), f'' (col 3, rows 1..N) and
// f''' per interval (col 4, rows 1..N-1). BAND is scratch. Nothing else is
// kept, and nothing the tables held before enters the result.
[[nodiscard]] FitStatus fit_background(std::span<const double> x,
                                       std::span<const double> y,
                                       std::span<const double> dy, double s,
                                       std::span<double, kBandSize> band,
                                       std::span<double, kCoefSize> coef);

// What a fit of given points computes before it looks at s, so that the
// fits of a search over s share it: the P-independent part of the system
// (BAND columns 4..7 and the right-hand side) and the solve at P = 0 with
// its residual sum SF and the sum T that starts the secant iteration.
struct FitStart {
  FitStatus setup = FitStatus::ok;  // zero_interval when two abscissae are equal
  FitStatus at_zero = FitStatus::ok;  // zero_pivot or nan_residual of the P = 0 solve
  int n = 0;
  double step = 0;  // power_of_two_step of the set-up
  std::array<double, kGridPoints> rhs{}, u{}, resid{};  // right-hand side; u and Q u at P = 0
  double sf = 0, t = 0;  // SF and T at P = 0
};

// Fills `start` for the points (x, y, dy) and BAND columns 4..7, which the
// fits below read and never change. Nothing else of BAND is kept.
void prepare_fit(std::span<const double> x, std::span<const double> y,
                 std::span<const double> dy, std::span<double, kBandSize> band,
                 FitStart& start);

// fit_background for the points `start` was prepared from, with BAND
// columns 4..7 as prepare_fit left them: the same result and status.
[[nodiscard]] FitStatus fit_prepared(std::span<const double> y, std::span<const double> dy,
                                     double s, const FitStart& start,
                                     std::span<double, kBandSize> band,
                                     std::span<double, kCoefSize> coef);

// A fit's solution: Q u (column 1) and u (column 2), kGridPoints rows.
inline constexpr int kSolutionSize = 2 * kGridPoints;

// fit_prepared for solve_lanes(path) values s at once, a fit a lane of
// the joint solves (solve_spline_lanes), which go on while any fit wants
// one: the same fits and statuses as separate calls, in about the time of
// the longest. BAND has columns 4..7 as prepare_fit left them and is only
// read. Fit k leaves status[k] and, when it is ok, its spline parameter
// p[k] and its solution in the table at solution[k] (kSolutionSize
// doubles): Q u in column 1, u in column 2, rows 1..N; make_coefficients
// turns that, put in COEF columns 1 and 3, into the table fit_prepared
// leaves (a search converts only the fits it uses).
void fit_prepared_lanes(SimdPath path, std::span<const double> dy, std::span<const double> s,
                        const FitStart& start, std::span<const double, kBandSize> band,
                        LaneSolution& scratch, std::span<double* const> solution,
                        std::span<double> p, std::span<FitStatus> status);

// The COEF table of the spline of parameter p at the N points from its
// solution (u in column 3, Q u in column 1), in place; h is BAND column 4.
void make_coefficients(double p, std::span<const double> y, std::span<const double> dy,
                       std::span<const double, kGridPoints> h, std::span<double, kCoefSize> coef);

// Column 1 of that table alone (the background), from Q u in column 1, in
// place: the same values.
void make_background(double p, std::span<const double> y, std::span<const double> dy,
                     std::span<double, kCoefSize> coef);

}  // namespace chiextract::detail
