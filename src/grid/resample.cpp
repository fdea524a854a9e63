#include "grid/resample.hpp"

#include <algorithm>
#include <cassert>

namespace chiextract::detail {

namespace {

template <class Target>
int resample(std::span<const float> xd, std::span<const float> mu,
              std::span<float, kGridPoints> muk, Target target) {
  assert(xd.size() >= 2 && mu.size() == xd.size());
  std::ranges::fill(muk, 0.0f);
  const std::size_t n = xd.size();
  // The first abscissa at or above the target, scanning from the first
  // point. The targets never decrease, so every point the scan passed for
  // one target lies below the next as well: the scan goes on from where
  // the last one stopped, with the same result for abscissae in any order.
  std::size_t j = 0;
  for (int i = 0; i < kGridPoints; ++i) {
    const float t = target(static_cast<float>(i) * kGridStep);
    if (xd[n - 1] <= t) return i;
    while (xd[j] < t) ++j;
    const std::size_t p = j == 0 ? 0 : j - 1;
    const float delta = xd[p + 1] - xd[p];
    muk[i] = (mu[p] * (xd[p + 1] - t)) / delta + (mu[p + 1] * (t - xd[p])) / delta;
  }
  return kGridPoints;
}

}  // namespace

int resample_from_energy(std::span<const float> xd, std::span<const float> mu,
                          std::span<float, kGridPoints> muk) {
  // The square first, then the factor, all in float.
  return resample(xd, mu, muk, [](float k) { return (k * k) * kEnergyPerK2; });
}

int resample_from_k(std::span<const float> xd, std::span<const float> mu,
                     std::span<float, kGridPoints> muk) {
  return resample(xd, mu, muk, [](float k) { return k; });
}

}  // namespace chiextract::detail
