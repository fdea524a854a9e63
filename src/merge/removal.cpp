/*
 * Takes points out of scans in two steps. points_named turns the energies asked for into the exact
 * energies of each scan's own points; remove_from_grid finds those points again and sets the grid
 * values resting on them to NaN, so the grid keeps its length.
 */
#include "merge/removal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"
#include "merge/glitches.hpp"

namespace chiextract::beamline {

using detail::fixed_text;

std::vector<std::vector<double>> points_named(std::span<const ScanPoints> scans, std::span<const double> wanted) {
  std::vector<std::vector<double>> out(scans.size());
  for (const double w : wanted) {
    bool named = false;
    std::string nearest;
    for (std::size_t j = 0; j < scans.size(); ++j) {
      const std::vector<double>& energy = scans[j].energy;
      if (energy.empty()) continue;
      const double e = energy[nearest_points(energy, std::span(&w, 1)).front()];
      if (std::fabs(e - w) <= kRemoveTolerance) {
        named = true;
        // Two wanted energies can name one point: 7112.00 and 7112.04 both lie within 0.05 of
        // 7112.02.
        if (std::find(out[j].begin(), out[j].end(), e) == out[j].end()) out[j].push_back(e);
      }
      nearest += (j ? ", " : "") + fixed_text(e, 2) + " eV in scan " + std::to_string(j + 1);
    }
    if (!named)
      throw Refusal("Error: --remove " + fixed_text(w, 2) + ": no scan has a point within " +
                    fixed_text(kRemoveTolerance, 2) + " eV of it (calibrated scale); the nearest: " + nearest);
  }
  for (std::vector<double>& e : out) std::sort(e.begin(), e.end());
  return out;
}

void remove_from_grid(const ScanPoints& own, std::span<const double> removed, std::size_t j, CommonGrid& grid) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const std::size_t k : nearest_points(own.energy, removed)) {
    // A point at either end lacks a neighbour, so the bound there is infinite.
    const double below = k > 0 ? own.energy[k - 1] : -kInf;
    const double above = k + 1 < own.energy.size() ? own.energy[k + 1] : kInf;
    // Strict bounds spare the neighbours: with own points 10, 11 and 12, removing 11 blanks 10.5
    // and 11.5 but not 10 or 12.
    for (std::size_t i = 0; i < grid.energy.size(); ++i)
      if (grid.energy[i] > below && grid.energy[i] < above) grid.mu[j][i] = std::nan("");
  }
}

}  // namespace chiextract::beamline
