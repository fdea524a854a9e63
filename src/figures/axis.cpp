#include "figures/axis.hpp"

#include <algorithm>
#include <cmath>

#include "io/fields.hpp"

namespace chiextract::figures {

using detail::fixed_text;
using detail::general_text;

namespace {

constexpr Range kFallback{0, 1};
constexpr Range kLogFallback{1e-6, 1};
// A span below this fraction of its ends' size (or below kTinySpan) is
// taken as one value: steps so fine would not stay apart in double.
constexpr double kRelativeSpan = 1e-12;
constexpr double kTinySpan = 1e-300;
// How much of a step a value may miss a tick by and still sit on it.
constexpr double kOnTick = 1e-9;
// The same on a log axis, in decades: a float 1e-6 is 1e-9 decades below
// its power of ten.
constexpr double kOnDecade = 1e-6;

// lo..hi made finite, ordered and of nonzero width.
Range usable(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return kFallback;
  if (lo > hi) std::swap(lo, hi);
  if (hi - lo > std::max(kTinySpan, kRelativeSpan * std::max(std::fabs(lo), std::fabs(hi))))
    return {lo, hi};
  const double half = std::fabs(lo) > kTinySpan ? std::fabs(lo) * 0.1 : 1.0;
  return {lo - half, hi + half};
}

std::vector<double> ticks_between(double lo, double hi, double step) {
  std::vector<double> ticks;
  const double first = std::ceil(lo / step - kOnTick);
  const double last = std::floor(hi / step + kOnTick);
  for (double n = first; n <= last; n += 1) ticks.push_back(n == 0 ? 0.0 : n * step);
  return ticks;
}

}  // namespace

std::optional<Range> finite_range(std::span<const float> values) {
  std::optional<Range> r;
  for (const float v : values) {
    if (!std::isfinite(v)) continue;
    if (!r) r = Range{v, v};
    r->lo = std::min(r->lo, double(v));
    r->hi = std::max(r->hi, double(v));
  }
  return r;
}

std::optional<Range> joined(std::optional<Range> a, std::optional<Range> b) {
  if (!a) return b;
  if (!b) return a;
  return Range{std::min(a->lo, b->lo), std::max(a->hi, b->hi)};
}

double nice_step(double span, int target) {
  const double rough = span / std::max(target, 1);
  const double decade = std::pow(10.0, std::floor(std::log10(rough)));
  const double f = rough / decade;
  // The nearest of 1, 2, 5, 10 on a log scale (thresholds at their means).
  const double m = f < std::sqrt(2.0) ? 1 : f < std::sqrt(10.0) ? 2 : f < std::sqrt(50.0) ? 5 : 10;
  return m * decade;
}

Axis linear_axis(double lo, double hi, int target) {
  const Range r = usable(lo, hi);
  Axis a;
  a.step = nice_step(r.hi - r.lo, target);
  a.lo = std::floor(r.lo / a.step + kOnTick) * a.step;
  a.hi = std::ceil(r.hi / a.step - kOnTick) * a.step;
  a.ticks = ticks_between(a.lo, a.hi, a.step);
  return a;
}

Axis fixed_axis(double lo, double hi, int target) {
  const Range r = usable(lo, hi);
  Axis a;
  a.lo = r.lo;
  a.hi = r.hi;
  a.step = nice_step(r.hi - r.lo, target);
  a.ticks = ticks_between(a.lo, a.hi, a.step);
  return a;
}

Axis log_axis(double lo, double hi) {
  Range r{lo, hi};
  if (!(lo > 0 && hi > 0 && std::isfinite(lo) && std::isfinite(hi))) r = kLogFallback;
  if (r.lo > r.hi) std::swap(r.lo, r.hi);
  Axis a;
  a.log = true;
  a.lo = std::floor(std::log10(r.lo) + kOnDecade);
  a.hi = std::ceil(std::log10(r.hi) - kOnDecade);
  if (a.hi <= a.lo) a.hi = a.lo + 1;
  a.step = std::ceil((a.hi - a.lo) / kMaxDecadeTicks);
  a.ticks = ticks_between(a.lo, a.hi, a.step);
  return a;
}

int label_exponent(const Axis& axis) {
  const double m = std::max(std::fabs(axis.lo), std::fabs(axis.hi));
  if (axis.log || !(m > 0)) return 0;
  const int e = static_cast<int>(std::floor(std::log10(m) + kOnTick));
  return e < -1 || e > 3 ? e : 0;
}

std::string tick_label(double value, double step) {
  if (std::fabs(value) < step * kOnTick) value = 0;
  std::string text;
  if (step < 1e-4 || step > 1e6) {
    text = general_text(std::fabs(value), 6);
  } else {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + kOnTick)));
    text = fixed_text(std::fabs(value), decimals);
  }
  return (value < 0 ? "\u2212" : "") + text;
}

}  // namespace chiextract::figures
