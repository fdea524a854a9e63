/*
 * Weighs the edge step against the median scatter of points away from the edge; the early returns
 * leave found false, so clear() is then false too.
 */
#include "prep/edge_clarity.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "prep/edge.hpp"
#include "prep/numerics.hpp"

namespace chiextract::beamline {

double EdgeClarity::ratio() const {
  if (noise > 0) return step / noise;
  return step > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

bool EdgeClarity::clear() const { return found && step > 0 && ratio() >= kClearEdgeFactor; }

EdgeClarity edge_clarity(std::span<const double> energy, std::span<const double> mu,
                         std::optional<double> e0, std::size_t noise_stride, std::optional<double> step) {
  EdgeClarity out;
  if (!e0) {
    const auto at = find_e0(energy, mu);
    if (!at) return out;
    e0 = energy[*at];
  }
  // A given e0 may lie at or past the last point, where edge_step() has no point above it to fit.
  if (energy.empty() || !(energy.back() > *e0)) return out;
  out.found = true;
  out.e0 = *e0;
  out.step = step ? *step : edge_step(energy, mu, *e0).step;
  // The departures of the points judged only: those outside the edge.
  std::vector<double> magnitude;
  magnitude.reserve(energy.size() / noise_stride + 1);
  // The stride must be at least 1, or i never advances; departures still use neighbours from the
  // full scan.
  for (std::size_t i = 0; i < energy.size(); i += noise_stride) {
    const double from_edge = energy[i] - *e0;
    if (from_edge >= -kEdgeGuardBelow && from_edge <= kEdgeGuardAbove) continue;
    magnitude.push_back(std::fabs(departure_from_neighbours(energy, mu, i)));
  }
  const double m = median(magnitude);
  // A NaN median counts as no noise, which makes ratio() infinite for a positive step.
  out.noise = std::isnan(m) ? 0.0 : kNoisePerMad * m;
  return out;
}

}  // namespace chiextract::beamline
