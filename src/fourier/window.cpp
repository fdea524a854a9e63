/*
 * Multiplies a k-space signal by a power of k and a cosine-tapered window, ready for the
 * transform. The work is split in two: the factors depend only on the power and the four corners,
 * so they are computed once and kept in a caller's cache, while applying them to each new signal
 * costs a few products per point. The factors must be made before they are applied.
 */
#include "fourier/window.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace chiextract::detail {

double powi(double x, int m) {
  // Negated as unsigned, so that the most negative int does not overflow.
  unsigned n = m < 0 ? -static_cast<unsigned>(m) : static_cast<unsigned>(m);
  double y = (n & 1) ? x : 1.0;
  // Squares x once per remaining bit of n: for m = 5, y starts as x, skips x^2, then takes x^4 to
  // give x^5.
  while (n >>= 1) {
    x = x * x;
    if (n & 1) y = y * x;
  }
  return m < 0 ? 1.0 / y : y;
}

void window_factors(int kpower, const std::array<float, 4>& win, WindowFactors& out) {
  const float wr = win[1] - win[0];
  const float wf = win[3] - win[2];
  out.made = true;
  out.win = win;
  out.kpower = kpower;
  // An empty range until a point falls inside; if none does, apply_window leaves only zeros.
  out.first = kTransformPoints;
  out.end = 0;
  for (int i = 0; i < kTransformPoints; ++i) {
    const float k = static_cast<float>(i) * kGridStep;
    auto weight = [&] { return static_cast<float>(powi(k, kpower)); };
    // Products in double, left to right as the tapers are written.
    auto phase_cosine = [&](float corner, float width) {
      return std::cos(double(kPi) * (double(k) - double(corner)) / double(width));
    };
    WindowFactors::Part part = WindowFactors::outside;
    if (k < win[0]) {
    } else if (k <= win[1] && wr != 0.0f) {
      part = WindowFactors::taper;
      // Runs from 0 at win[0] through 1 midway to 2 at win[1]; apply_window halves it.
      out.taper_factor[i] = 1.0 - phase_cosine(win[0], wr);
    } else if (k <= win[2] || k <= win[1]) {
      // The flat top; a rising taper of zero width (k == win[0] == win[1])
      // takes the flat value too, as the falling one does at win[2] == win[3].
      part = WindowFactors::flat;
    } else if (k <= win[3]) {
      part = WindowFactors::taper;
      out.taper_factor[i] = 1.0 + phase_cosine(win[2], wf);
    }
    out.part[i] = part;
    if (part != WindowFactors::outside) {
      // Outside points keep whatever weight an earlier build left, so part must be checked before
      // reading it.
      out.weight[i] = weight();
      if (out.first > i) out.first = i;
      out.end = i + 1;
    }
  }
}

const WindowFactors& window_factors_for(int kpower, const std::array<float, 4>& win,
                                        WindowFactors& cache) {
  // Compared bit for bit: a corner of -0 is not the corner 0 was made for.
  const bool same = cache.made && cache.kpower == kpower &&
                    std::memcmp(cache.win.data(), win.data(), sizeof win) == 0;
  // The cache holds one setting: a rebuild overwrites what earlier returned references see.
  if (!same) window_factors(kpower, win, cache);
  return cache;
}

void apply_window(const WindowFactors& factors, int n0, std::span<const float, kGridPoints> chi,
                  std::span<float> work) {
  assert(work.size() >= static_cast<std::size_t>(factors.end));
  std::fill(work.begin(), work.end(), 0.0f);
  for (int i = factors.first; i < factors.end; ++i) {
    // With n0 = 21, grid point 20 takes chi[0]; points beyond either end of chi count as zero.
    const int ic = i - n0 + 2;  // element of chi (from 1) at this grid point
    const double signal = double(ic >= 1 && ic <= kGridPoints ? chi[ic - 1] : 0.0f);
    switch (factors.part[i]) {
      case WindowFactors::outside: break;
      case WindowFactors::taper:
        work[i] = static_cast<float>(signal * factors.taper_factor[i] *
                                     double(factors.weight[i]) / 2.0);
        break;
      case WindowFactors::flat:
        work[i] = static_cast<float>(signal * double(factors.weight[i]));
        break;
    }
  }
}

void weight_and_window(int n0, int kpower, const std::array<float, 4>& win,
                       std::span<const float, kGridPoints> chi,
                       std::span<float, kTransformPoints> work) {
  WindowFactors factors;
  window_factors(kpower, win, factors);
  apply_window(factors, n0, chi, work);
}

}  // namespace chiextract::detail
