#include "fourier/window.hpp"

#include <cmath>

namespace {

constexpr float kPi = 3.14159f;  // the pi of the taper phase, not the exact value
constexpr float kStep = 0.0625f;

}  // namespace

double powi(double x, int m) {
  unsigned n = m < 0 ? -static_cast<unsigned>(m) : static_cast<unsigned>(m);
  double y = (n & 1) ? x : 1.0;
  while (n >>= 1) {
    x = x * x;
    if (n & 1) y = y * x;
  }
  return m < 0 ? 1.0 / y : y;
}

void weight_and_window(int n0, int kpower, const std::array<float, 4>& win,
                       std::span<const float, kSignalPoints> chi,
                       std::span<float, kTransformPoints> work) {
  const float wr = win[1] - win[0];
  const float wf = win[3] - win[2];
  for (int i = 0; i < kTransformPoints; ++i) {
    const float k = static_cast<float>(i) * kStep;
    const int ic = i - n0 + 2;  // element of chi (from 1) at this grid point
    // chi and the weight are needed only inside the window.
    auto signal = [&] { return double(ic >= 1 && ic <= kSignalPoints ? chi[ic - 1] : 0.0f); };
    auto weight = [&] { return double(static_cast<float>(powi(k, kpower))); };
    // Products in double, left to right as the tapers are written.
    auto taper = [&](float corner, float width) {
      return std::cos(double(kPi) * (double(k) - double(corner)) / double(width));
    };
    if (k < win[0]) {
      work[i] = 0.0f;
    } else if (k <= win[1] && wr != 0.0f) {
      work[i] = static_cast<float>(signal() * (1.0 - taper(win[0], wr)) * weight() / 2.0);
    } else if (k <= win[2] || k <= win[1]) {
      // The flat top; a rising taper of zero width (k == win[0] == win[1])
      // takes the flat value too, as the falling one does at win[2] == win[3].
      work[i] = static_cast<float>(signal() * weight());
    } else if (k <= win[3]) {
      work[i] = static_cast<float>(signal() * (1.0 + taper(win[2], wf)) * weight() / 2.0);
    } else {
      work[i] = 0.0f;
    }
  }
}
