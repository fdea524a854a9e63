#pragma once
// k-weighting and the flat-topped Hann (Tukey) window.
#include <array>
#include <span>

#include "chiextract/constants.hpp"

namespace chiextract::detail {

// k^b(x) for an integer power by binary powering in double, bit for bit the
// compiler runtime's __powidf2 (std::pow may differ in the last bit).
double powi(double x, int m);

// work[i] = k^kpower x window(k) x chi at k = i x 0.0625, i = 0 .. 2047,
// where chi element ic (from 1) belongs to grid index ic + n0 - 1 and counts
// as 0 outside 1..320. The window is 0 below win[0], rises as a half cosine
// (pi = 3.14159) to win[1], is 1 up to win[2], falls to win[3] and is 0
// above; a point exactly on win[0] takes the rising taper. A rising taper
// of zero width takes the flat value. chi and the weight are read only
// inside the window. Requires win ordered; every element of work is written.
void weight_and_window(int n0, int kpower, const std::array<float, 4>& win,
                       std::span<const float, kGridPoints> chi,
                       std::span<float, kTransformPoints> work);

// The factors of weight_and_window that do not depend on chi, for one
// window and power: per grid point its part of the window and, inside it,
// the taper factor (1 - c or 1 + c, c the cosine of the phase, a double)
// and the weight (k^kpower rounded to float), each made exactly as
// weight_and_window makes it.
struct WindowFactors {
  enum Part : unsigned char { outside, taper, flat };
  bool made = false;  // made for the window and power below
  std::array<float, 4> win{};
  int kpower = 0;
  int first = 0, end = 0;  // grid points first .. end - 1 hold every point inside
  std::array<Part, kTransformPoints> part{};
  std::array<double, kTransformPoints> taper_factor{};
  std::array<float, kTransformPoints> weight{};
};

void window_factors(int kpower, const std::array<float, 4>& win, WindowFactors& out);

// The factors for this window and power: `cache` as it is when it was made
// for them, else remade.
const WindowFactors& window_factors_for(int kpower, const std::array<float, 4>& win,
                                        WindowFactors& cache);

// weight_and_window from prepared factors: the same values, for the first
// work.size() grid points (at least factors.end), every one written.
void apply_window(const WindowFactors& factors, int n0, std::span<const float, kGridPoints> chi,
                  std::span<float> work);

}  // namespace chiextract::detail
