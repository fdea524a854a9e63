#pragma once
// The smoothing-spline background under an absorption spectrum.
#include <span>

#include "spline/spline_system.hpp"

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
// when SF stops falling. On `ok`, COEF (column-major, kFitRows rows) holds
// f (col 1, rows 1..N), f' (col 2, rows 1..N-1), f'' (col 3, rows 1..N) and
// f''' per interval (col 4, rows 1..N-1). BAND is scratch. Nothing else is
// kept, and nothing the tables held before enters the result.
[[nodiscard]] FitStatus fit_background(std::span<const double> x,
                                       std::span<const double> y,
                                       std::span<const double> dy, double s,
                                       std::span<double, kBandSize> band,
                                       std::span<double, kCoefSize> coef);
