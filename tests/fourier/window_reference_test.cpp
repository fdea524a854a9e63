// The window from prepared factors against the plain loop over the grid
// that forms every factor at every point: the same bits for random windows
// (zero-width tapers included), powers and signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fourier/window.hpp"

namespace chiextract::detail {

namespace {

using Window = std::array<float, 4>;

void plain_window(int n0, int kpower, const Window& win, const std::vector<float>& chi,
                  std::vector<float>& work) {
  const float wr = win[1] - win[0];
  const float wf = win[3] - win[2];
  for (int i = 0; i < kTransformPoints; ++i) {
    const float k = static_cast<float>(i) * 0.0625f;
    const int ic = i - n0 + 2;
    const double ch = double(ic >= 1 && ic <= kGridPoints ? chi[ic - 1] : 0.0f);
    const double w = double(static_cast<float>(powi(k, kpower)));
    auto c = [&](float corner, float width) {
      return std::cos(double(3.14159f) * (double(k) - double(corner)) / double(width));
    };
    if (k < win[0])
      work[i] = 0.0f;
    else if (k <= win[1] && wr != 0.0f)
      work[i] = static_cast<float>(ch * (1.0 - c(win[0], wr)) * w / 2.0);
    else if (k <= win[2] || k <= win[1])
      work[i] = static_cast<float>(ch * w);
    else if (k <= win[3])
      work[i] = static_cast<float>(ch * (1.0 + c(win[2], wf)) * w / 2.0);
    else
      work[i] = 0.0f;
  }
}

}  // namespace

TEST(ApplyWindow, BitIdenticalToThePlainLoop) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> power(-3, 5), start(1, 200);
  WindowFactors cache;
  for (int trial = 0; trial < 300; ++trial) {
    // Corners on grid points or between them, up to k = 40 (beyond the
    // signal), tapers of zero width now and then.
    std::array<float, 4> c;
    for (float& v : c) v = trial % 5 == 0 ? std::round(unit(gen) * 320.0f) * 0.0625f : unit(gen) * 40.0f;
    std::sort(c.begin(), c.end());
    if (trial % 7 == 0) c[1] = c[0];
    if (trial % 11 == 0) c[3] = c[2];
    int kpower = power(gen);
    if (kpower < 0 && c[0] <= 0.0f) kpower = 0;
    const int n0 = start(gen);
    std::vector<float> chi(kGridPoints);
    for (float& v : chi) v = unit(gen) - 0.5f;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " win " << c[0] << " " << c[1] << " "
                                    << c[2] << " " << c[3] << " kpower " << kpower << " n0 " << n0);
    std::vector<float> work(kTransformPoints, 1.0f), ref(kTransformPoints);
    plain_window(n0, kpower, c, chi, ref);
    apply_window(window_factors_for(kpower, c, cache), n0,
                 std::span<const float, kGridPoints>(chi), std::span<float, kTransformPoints>(work));
    for (int i = 0; i < kTransformPoints; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(work[i]), std::bit_cast<std::uint32_t>(ref[i])) << "i=" << i;
  }
}

}  // namespace chiextract::detail
