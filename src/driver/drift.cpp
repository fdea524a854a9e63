#include "driver/drift.hpp"

#include <cmath>
#include <cstddef>

namespace chiextract::detail {

LevelDrift level_drift(std::span<const double> x, std::span<const double> y) {
  if (x.empty()) return {};
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  if (!(sxx > 0)) return {y.front(), y.front()};
  const double slope = sxy / sxx;
  return {my + slope * (x.front() - mx), my + slope * (x.back() - mx)};
}

bool normalised_drift(const LevelDrift& drift) {
  return std::fabs(drift.from - 1.0) < kNormalisedLevel && std::fabs(drift.to - drift.from) > kDriftNamed;
}

}  // namespace chiextract::detail
