#pragma once
// k-weighting and the flat-topped Hann (Tukey) window.
#include <array>
#include <span>

inline constexpr int kTransformPoints = 2048;  // k = 0 .. 2047 x 0.0625 1/A
inline constexpr int kSignalPoints = 320;      // stored chi(k), the k grid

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
                       std::span<const float, kSignalPoints> chi,
                       std::span<float, kTransformPoints> work);
