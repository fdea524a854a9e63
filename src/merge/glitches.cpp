#include "merge/glitches.hpp"

#include <algorithm>
#include <cmath>

namespace chiextract::beamline {

namespace {

// The value at x = 0 of the least-squares quadratic through the points
// (x, y), x relative to the point judged and scaled to order 1 by the
// caller; Cramer's rule on the 3x3 normal equations. NaN when singular.
double quadratic_at_zero(std::span<const double> x, std::span<const double> y) {
  double s[5] = {};  // sums of x^0 .. x^4
  double t[3] = {};  // sums of y x^0 .. y x^2
  for (std::size_t i = 0; i < x.size(); ++i) {
    double p = 1.0;
    for (int d = 0; d < 5; ++d) {
      s[d] += p;
      if (d < 3) t[d] += y[i] * p;
      p *= x[i];
    }
  }
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                 double k) { return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g); };
  const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (det == 0.0) return std::nan("");
  return det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / det;
}

// mu[i] less the least-squares quadratic through the three points on each
// side of it (x scaled by their span); NaN without three on each side.
double departure_from_neighbours(std::span<const double> energy, std::span<const double> mu,
                                 std::size_t i) {
  constexpr std::size_t kSide = kSuspectNeighbours;
  if (i < kSide || i + kSide >= energy.size()) return std::nan("");
  double x[2 * kSide], y[2 * kSide];
  const double scale = energy[i + kSide] - energy[i - kSide];
  std::size_t m = 0;
  for (std::size_t k = i - kSide; k <= i + kSide; ++k) {
    if (k == i) continue;
    x[m] = (energy[k] - energy[i]) / scale;
    y[m] = mu[k];
    ++m;
  }
  return mu[i] - quadratic_at_zero(x, y);
}

}  // namespace

double noise_of(std::span<const double> departure) {
  std::vector<double> magnitude;
  magnitude.reserve(departure.size());
  for (const double d : departure) magnitude.push_back(std::fabs(d));
  return std::max(kNoisePerMad * median(magnitude), kNoiseFloor);
}

namespace {

bool near_edge(double energy, double e0) {
  return energy - e0 >= -kEdgeGuardBelow && energy - e0 <= kEdgeGuardAbove;
}

}  // namespace

std::vector<std::vector<std::size_t>> glitches_across(const CommonGrid& grid, double e0, double factor) {
  const std::size_t scans = grid.mu.size(), n = grid.energy.size();
  // score[j][i]: how far beyond the limit scan j's point i lies (0: within).
  std::vector<std::vector<double>> score(scans, std::vector<double>(n, 0.0));
  std::vector<double> departure(n);
  for (std::size_t j = 0; j < scans; ++j) {
    median_of_others(grid.mu, j, departure);
    for (std::size_t i = 0; i < n; ++i) departure[i] = grid.mu[j][i] - departure[i];
    const double noise = noise_of(departure);
    for (std::size_t i = 0; i < n; ++i) {
      if (near_edge(grid.energy[i], e0) || !(std::fabs(departure[i]) > factor * noise)) continue;
      score[j][i] = scans == 2 ? std::fabs(departure_from_neighbours(grid.energy, grid.mu[j], i))
                               : std::fabs(departure[i]) / noise;
    }
  }
  std::vector<std::vector<std::size_t>> out(scans);
  for (std::size_t i = 0; i < n; ++i) {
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
  for (std::size_t i = kSide; i + kSide < n; ++i) {
    if (near_edge(energy[i], e0)) continue;
    if (std::fabs(departure[i]) > limit) out.push_back({i, energy[i], departure[i] / edge_step});
  }
  return out;
}

std::vector<double> departures_from_neighbours(std::span<const double> energy,
                                               std::span<const double> mu) {
  std::vector<double> out(energy.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = departure_from_neighbours(energy, mu, i);
  return out;
}

std::vector<std::size_t> nearest_points(std::span<const double> energy,
                                        std::span<const double> wanted) {
  std::vector<std::size_t> out;
  for (const double w : wanted) {
    const auto hi = std::lower_bound(energy.begin(), energy.end(), w);
    std::size_t i = static_cast<std::size_t>(hi - energy.begin());
    if (i == energy.size() || (i > 0 && w - energy[i - 1] <= energy[i] - w)) --i;
    out.push_back(i);
  }
  return out;
}

}  // namespace chiextract::beamline
