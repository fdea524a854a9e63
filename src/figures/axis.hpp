#pragma once
// Axis ranges and ticks of the figures: round numbers on every axis, for any
// data a run can hold (one point, a constant curve, values that are not
// finite). Plain functions; every number they return is finite.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace chiextract::figures {

inline constexpr int kTargetTicks = 5;     // ticks an axis aims at
inline constexpr int kMaxDecadeTicks = 8;  // a log axis labels at most this many decades

struct Range {
  double lo = 0, hi = 1;
};

// The smallest and largest finite values (NaN and infinities passed over);
// empty when none is finite.
std::optional<Range> finite_range(std::span<const float> values);
// Both ranges joined; an empty one leaves the other.
std::optional<Range> joined(std::optional<Range> a, std::optional<Range> b);

// The round step, 1, 2 or 5 times a power of ten, that cuts `span` into
// about `target` parts. `span` must be finite and above 0.
double nice_step(double span, int target);

struct Axis {
  double lo = 0, hi = 1;       // the axis ends
  double step = 1;             // between ticks; on a log axis, in decades
  bool log = false;            // ticks at powers of ten, `ticks` holds their exponents
  std::vector<double> ticks;   // tick values (exponents on a log axis), ascending, inside lo..hi
};

// A linear axis over lo..hi with ends on whole steps. A range of one value
// is widened around it (by a tenth of its size, or to -1..1 for 0); ends
// that are not finite or out of order give 0..1 or are swapped.
Axis linear_axis(double lo, double hi, int target = kTargetTicks);
// The same with the ends kept where they are (ticks inside them only).
Axis fixed_axis(double lo, double hi, int target = kTargetTicks);
// A log axis over lo..hi (> 0) with ends on whole decades, at least one
// decade wide; values at or below 0 or not finite give 1e-6..1.
Axis log_axis(double lo, double hi);

// The power of ten the tick labels of a linear axis are given in, so that
// they stay short: 0 for axes whose largest end is from 0.1 to below
// 10000 (or 0), else that end's decade (labels 2.5 with "x10^-3" for 0.0025).
int label_exponent(const Axis& axis);

// A tick's label: as many decimals as the step needs, no "-0", a minus sign
// (U+2212) for negative values; %g form for steps below 1e-4 or above 1e6.
std::string tick_label(double value, double step);

}  // namespace chiextract::figures
