/*
 * Finds single points that stand out from a noise level estimated from the scan itself, either
 * against the other scans or against the point's own neighbours. Both searches pass over the
 * region around the edge, though its points still enter the noise estimate. Results are indices
 * into the energies passed in, and nothing is removed here.
 */
#include "merge/glitches.hpp"

#include <algorithm>
#include <cmath>

namespace chiextract::beamline {

namespace {

bool near_edge(double energy, double e0) {
  return energy - e0 >= -kEdgeGuardBelow && energy - e0 <= kEdgeGuardAbove;
}

}  // namespace

std::vector<std::vector<std::size_t>> glitches_across(const CommonGrid& grid, double e0, double factor) {
  const std::size_t scans = grid.mu.size(), n = grid.energy.size();
  // score[j][i]: how far beyond the limit scan j's point i lies (0: within).
  std::vector<std::vector<double>> score(scans, std::vector<double>(n, 0.0));
  // Holds the medians of the other scans first, then is overwritten with this scan's difference
  // from them.
  std::vector<double> departure(n);
  for (std::size_t j = 0; j < scans; ++j) {
    median_of_others(grid.mu, j, departure);
    for (std::size_t i = 0; i < n; ++i) departure[i] = grid.mu[j][i] - departure[i];
    const double noise = noise_of(departure);
    for (std::size_t i = 0; i < n; ++i) {
      // The negated test also skips points that are NaN in this scan.
      if (near_edge(grid.energy[i], e0) || !(std::fabs(departure[i]) > factor * noise)) continue;
      score[j][i] = scans == 2 ? std::fabs(departure_from_neighbours(grid.energy, grid.mu[j], i))
                               : std::fabs(departure[i]) / noise;
    }
  }
  std::vector<std::vector<std::size_t>> out(scans);
  for (std::size_t i = 0; i < n; ++i) {
    // The strict comparison gives a tie to the lower scan. Scores of 12, 9 and 0 leave the point
    // with the first scan alone.
    std::size_t worst = scans;
    for (std::size_t j = 0; j < scans; ++j)
      if (score[j][i] > 0.0 && (worst == scans || score[j][i] > score[worst][i])) worst = j;
    if (worst < scans) out[worst].push_back(i);
  }
  return out;
}

std::vector<Suspect> suspects_within(std::span<const double> energy, std::span<const double> mu,
                                     double e0, double edge_step, double factor) {
  constexpr std::size_t kSide = kSuspectNeighbours;
  const std::size_t n = energy.size();
  const std::vector<double> departure = departures_from_neighbours(energy, mu);
  const double limit = factor * noise_of(departure);
  std::vector<Suspect> out;
  // Written as i + kSide < n because n - kSide would wrap around for a scan shorter than that.
  for (std::size_t i = kSide; i + kSide < n; ++i) {
    if (near_edge(energy[i], e0)) continue;
    if (std::fabs(departure[i]) > limit) out.push_back({i, energy[i], departure[i] / edge_step});
  }
  return out;
}

std::vector<std::size_t> nearest_points(std::span<const double> energy,
                                        std::span<const double> wanted) {
  std::vector<std::size_t> out;
  for (const double w : wanted) {
    const auto hi = std::lower_bound(energy.begin(), energy.end(), w);
    std::size_t i = static_cast<std::size_t>(hi - energy.begin());
    // The candidates are the first energy not below w and the one before it. Between 7000 and 7001
    // eV, 7000.5 takes the lower; beyond the last energy, the last point is taken.
    if (i == energy.size() || (i > 0 && w - energy[i - 1] <= energy[i] - w)) --i;
    out.push_back(i);
  }
  return out;
}

}  // namespace chiextract::beamline
