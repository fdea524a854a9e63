/*
 * Puts repeated scans on shared energies, measures how far each lies from the rest, and averages
 * those kept. The grid comes first, the deviations are taken from it, the outlier flags from the
 * deviations, the choice of scans from both, and the mean from grid and choice. Scan j keeps the
 * same index through all of these, and a removed point travels along as NaN.
 */
#include "merge/common_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chiextract::beamline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

CommonGrid on_common_energies(std::span<const ScanPoints> scans) {
  CommonGrid grid;
  if (scans.empty() || scans[0].energy.empty()) return grid;
  // The range shrinks to what all scans cover: 7000 to 7800 eV and 7010 to 7750 eV leave 7010 to
  // 7750 eV. No grid energy then lies outside a scan, so the interpolation below never
  // extrapolates.
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  for (const ScanPoints& s : scans) {
    if (s.energy.empty()) return grid;
    lo = std::max(lo, s.energy.front());
    hi = std::min(hi, s.energy.back());
  }
  const std::vector<double>& first = scans[0].energy;
  for (const double e : first)
    if (e >= lo && e <= hi) grid.energy.push_back(e);
  // When the ranges do not meet, lo exceeds hi, no energy passes, and every point of the first
  // scan counts as dropped.
  grid.dropped = static_cast<int>(first.size() - grid.energy.size());
  grid.mu.assign(scans.size(), std::vector<double>(grid.energy.size()));
  for (std::size_t j = 0; j < scans.size(); ++j)
    for (std::size_t i = 0; i < grid.energy.size(); ++i)
      grid.mu[j][i] = interpolate(scans[j].energy, scans[j].mu, grid.energy[i]);
  return grid;
}

void median_of_others(const std::vector<std::vector<double>>& mu, std::size_t j,
                      std::span<double> out) {
  std::vector<double> others;
  others.reserve(mu.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    others.clear();
    for (std::size_t k = 0; k < mu.size(); ++k)
      if (k != j) others.push_back(mu[k][i]);
    out[i] = median(others);
  }
}

std::vector<double> deviations(const CommonGrid& grid, double e0, std::span<const double> edge_step) {
  // A scan without a single comparable point keeps NaN, which outliers() does not flag because a
  // comparison with NaN is false.
  std::vector<double> out(grid.mu.size(), kNaN);
  std::vector<double> med(grid.energy.size());
  for (std::size_t j = 0; j < grid.mu.size(); ++j) {
    median_of_others(grid.mu, j, med);
    double sum = 0;
    int n = 0;
    for (std::size_t i = 0; i < grid.energy.size(); ++i) {
      if (grid.energy[i] < e0 + kDeviationFrom) continue;
      const double d = grid.mu[j][i] - med[i];
      if (std::isnan(d)) continue;
      sum += d * d;
      ++n;
    }
    if (n > 0) out[j] = std::sqrt(sum / n) / edge_step[j];
  }
  return out;
}

std::vector<bool> outliers(std::span<const double> deviation) {
  // Deviations of 0.010, 0.012 and 0.050 have the median 0.012, so the limit is 0.036 and only the
  // third scan is flagged.
  const double limit = kOutlierFactor * median(deviation);
  std::vector<bool> out(deviation.size());
  for (std::size_t j = 0; j < deviation.size(); ++j) out[j] = deviation[j] > limit;
  return out;
}

std::vector<bool> scans_used(std::span<const double> deviation, const std::vector<bool>& outlier,
                             bool drop) {
  std::vector<bool> used(deviation.size(), true);
  if (!drop) return used;
  int kept = 0;
  for (std::size_t j = 0; j < used.size(); ++j) {
    used[j] = !outlier[j];
    kept += used[j] ? 1 : 0;
  }
  // Too few left: the outliers come back, least deviating first.
  while (kept < kMinScansKept && kept < static_cast<int>(used.size())) {
    // used.size() stands for "none found yet". The loop condition guarantees that a scan is still
    // left out, so best is a valid index by the time it is used.
    std::size_t best = used.size();
    for (std::size_t j = 0; j < used.size(); ++j)
      if (!used[j] && (best == used.size() || deviation[j] < deviation[best])) best = j;
    used[best] = true;
    ++kept;
  }
  return used;
}

int mean_of_scans(const CommonGrid& grid, const std::vector<bool>& used, std::vector<double>& energy,
                  std::vector<double>& mu) {
  energy.clear();
  mu.clear();
  for (std::size_t i = 0; i < grid.energy.size(); ++i) {
    double sum = 0;
    int n = 0;
    for (std::size_t j = 0; j < grid.mu.size(); ++j) {
      // The count is taken anew at each energy, so a point removed from one of three scans leaves
      // the mean of the other two there.
      if (!used[j] || std::isnan(grid.mu[j][i])) continue;
      sum += grid.mu[j][i];
      ++n;
    }
    if (n == 0) continue;
    energy.push_back(grid.energy[i]);
    mu.push_back(sum / n);
  }
  return static_cast<int>(grid.energy.size() - energy.size());
}

}  // namespace chiextract::beamline
