#pragma once
// The uniform k grid and the two small routines the analysis set-up runs on
// it: the nearest grid point of a limit, and the numerical derivative.
#include <array>
#include <cmath>
#include <span>

#include "chiextract/constants.hpp"

namespace chiextract::detail {

// k (1/A) of an energy above the edge (eV) as a run converts limits and
// abscissae: 0.51239 sqrt(e) in float. NaN below 0.
inline float energy_to_k(float e) { return kKPerSqrtEV * std::sqrt(e); }

// The k of the grid's last point, 19.9375 1/A, and the energy above the
// edge it stands for, 1514 eV: no analysis reaches past them.
inline float grid_end_k() { return static_cast<float>(kGridPoints - 1) * kGridStep; }
inline float grid_end_energy() {
  const float root = grid_end_k() / kKPerSqrtEV;
  return root * root;
}

// The grid's abscissae: k = i x 0.0625 1/A (exact), i = 0 .. 319.
std::array<float, kGridPoints> k_grid();

// Index (counted from 1) of the element of the ascending array `a` nearest
// to `v`. The scan starts at element 2 and stops at the first element that
// exceeds `v`; the upper neighbour wins only when strictly nearer, so a
// value halfway between two elements gives the lower index. Values at or
// below a[0] give 1, values at or above the last element give a.size().
// Distances are float differences, compared as |dlow| - |dup| > 0.
// Requires a.size() >= 2 (returns 1 otherwise). Checks no ordering.
int nearest_index(std::span<const float> a, float v);

// dydx = dy/dx of the curve (x, y), all of one length n >= 2 (n <= 320):
// the mean 0.5 w(i-1) + 0.5 w(i) of the two adjacent segment slopes at
// interior points, the one-sided slope at each end. dydx may be passed as y
// of a later call (second derivative) but must not alias x or y here.
// Equal neighbouring abscissae divide by zero; nothing is checked.
void differentiate(std::span<const float> x, std::span<const float> y,
                   std::span<float> dydx);

}  // namespace chiextract::detail
