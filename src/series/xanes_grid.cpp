/*
 * Builds a series' common energy grid from one spectrum and interpolates the others onto it. The
 * grid is made once by xanes_grid(); xanes_on_grid() then runs on_grid() twice per spectrum, for
 * norm and flat. Both energy lists must ascend, because the search only moves forward.
 */
#include "series/xanes_grid.hpp"

#include <limits>

namespace chiextract::batch {

XanesGrid xanes_grid(std::span<const double> energy, std::size_t row, std::string_view name) {
  XanesGrid g;
  // Division rounded up: 4000 points give 1, 4001 give 2 (2001 kept), 9000 give 3 (3000 kept). No
  // energies give 0, but then the loop does not run.
  const std::size_t every = (energy.size() + kMaxXanesPoints - 1) / kMaxXanesPoints;
  for (std::size_t i = 0; i < energy.size(); i += every) g.energy.push_back(energy[i]);
  g.how = "the energies of row " + std::to_string(row) + " (" + std::string(name) +
          "), the first spectrum of the series that prepared, on the calibrated scale";
  if (every > 1)
    g.how += ": one of every " + std::to_string(every) + " of its " + std::to_string(energy.size()) +
             " points from the first, to keep within " + std::to_string(kMaxXanesPoints);
  g.how += "; every spectrum's norm and flat linearly interpolated there from its own calibrated energies, NaN "
           "outside them";
  return g;
}

std::vector<float> on_grid(std::span<const double> energy, std::span<const double> y,
                           std::span<const double> grid) {
  std::vector<float> out(grid.size(), std::numeric_limits<float>::quiet_NaN());
  if (energy.empty()) return out;
  std::size_t i = 0;  // energy[i] is the first point at or above the grid energy
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double x = grid[g];
    // Keeps the search below in bounds: it stops at the last energy at the latest.
    if (x < energy.front() || x > energy.back()) continue;
    while (energy[i] < x) ++i;
    if (energy[i] == x) {
      out[g] = static_cast<float>(y[i]);
      continue;
    }
    // Here energy[i - 1] < x < energy[i], so i is at least 1 and the divisor is not zero. Between
    // (10, 1) and (20, 3), x = 15 gives t = 0.5 and the value 2.
    const double t = (x - energy[i - 1]) / (energy[i] - energy[i - 1]);
    out[g] = static_cast<float>(y[i - 1] + t * (y[i] - y[i - 1]));
  }
  return out;
}

void xanes_on_grid(const chiextract::Xanes& xanes, std::span<const double> grid, std::vector<float>& norm,
                   std::vector<float>& flat) {
  norm.clear();
  flat.clear();
  if (grid.empty() || xanes.energy.empty()) return;
  norm = on_grid(xanes.energy, xanes.norm, grid);
  flat = on_grid(xanes.energy, xanes.flat, grid);
}

}  // namespace chiextract::batch
