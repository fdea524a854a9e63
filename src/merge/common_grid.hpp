#pragma once
// Repeated scans of one sample on one energy grid: compared point by point
// with the median of the others, judged, and averaged. Energies in eV, each
// scan's ascending and distinct (sort_and_merge first) and already on the
// calibrated scale. A point removed from a scan (a glitch, --remove) is NaN
// on the common grid and takes no part in medians or means.
#include <span>
#include <vector>

#include "prep/numerics.hpp"

namespace chiextract::beamline {

inline constexpr double kDeviationFrom = 30.0;  // eV above E0: the deviation's range starts here
inline constexpr double kOutlierFactor = 3.0;   // times the median deviation
inline constexpr int kMinScansKept = 2;         // dropping outliers always keeps this many

// One scan's points.
struct ScanPoints {
  std::vector<double> energy;
  std::vector<double> mu;
};

// The scans on the first scan's energies, only where every scan has data
// (from the highest first energy to the lowest last one): mu[j][i] is scan
// j at energy[i], by linear interpolation between its two neighbouring
// points (the first scan's own values unchanged). `dropped` counts the
// first scan's points outside. Empty `energy` when the ranges do not meet.
struct CommonGrid {
  std::vector<double> energy;
  std::vector<std::vector<double>> mu;
  int dropped = 0;
};
CommonGrid on_common_energies(std::span<const ScanPoints> scans);

// out[i] = the median of mu[k][i] over the scans k != j (NaN skipped; NaN
// when none is left). For two scans it is the other scan.
void median_of_others(const std::vector<std::vector<double>>& mu, std::size_t j,
                      std::span<double> out);

// Each scan's deviation: the RMS over energies >= e0 + 30 eV of its
// difference from the median of the others, divided by edge_step[j]; NaN
// points skipped. Needs at least two scans.
std::vector<double> deviations(const CommonGrid& grid, double e0, std::span<const double> edge_step);

// Outliers: a deviation above three times the median deviation.
std::vector<bool> outliers(std::span<const double> deviation);

// Which scans to average: all, or with `drop` all but the outliers, except
// that at least kMinScansKept stay (the least deviating outliers come
// back).
std::vector<bool> scans_used(std::span<const double> deviation, const std::vector<bool>& outlier,
                             bool drop);

// The point-by-point mean over the scans used (NaN skipped); `energy` and
// `mu` get the grid points where at least one used scan has a value.
// Returns the number of grid points left out (none had a value).
int mean_of_scans(const CommonGrid& grid, const std::vector<bool>& used, std::vector<double>& energy,
                  std::vector<double>& mu);

}  // namespace chiextract::beamline
