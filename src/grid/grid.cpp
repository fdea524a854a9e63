#include "grid/grid.hpp"

#include <cassert>
#include <cmath>

namespace chiextract::detail {

std::array<float, kGridPoints> k_grid() {
  std::array<float, kGridPoints> k{};
  for (int i = 0; i < kGridPoints; ++i) k[i] = static_cast<float>(i) * kGridStep;
  return k;
}

int nearest_index(std::span<const float> a, float v) {
  const int n = static_cast<int>(a.size());
  if (n < 2) return 1;
  int i = 2;  // counted from 1: element i is a[i - 1]
  float dup = 0.0f;
  while (i <= n) {
    dup = a[i - 1] - v;
    if (dup > 0.0f) break;
    ++i;
  }
  // When the scan ran off the end, dup still holds a(N) - V, dlow is the
  // same number and the tie rule gives N.
  const float dlow = a[i - 2] - v;
  return std::fabs(dlow) - std::fabs(dup) > 0.0f ? i : i - 1;
}

void differentiate(std::span<const float> x, std::span<const float> y,
                   std::span<float> dydx) {
  const std::size_t n = x.size();
  assert(n >= 2 && n <= static_cast<std::size_t>(kGridPoints));
  assert(y.size() >= n && dydx.size() >= n);
  std::array<float, kGridPoints> w{};
  for (std::size_t i = 0; i + 1 < n; ++i) w[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
  w[n - 1] = w[n - 2];
  dydx[0] = w[0];
  // Two float products, then the sum: not (a + b) / 2.
  for (std::size_t i = 1; i < n; ++i) dydx[i] = 0.5f * w[i - 1] + 0.5f * w[i];
}

}  // namespace chiextract::detail
