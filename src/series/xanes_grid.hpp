#pragma once
// The one energy grid a series' XANES are put on, so that every spectrum's
// normalised mu is compared at the same absolute (calibrated) energies,
// and each spectrum's XANES put on it.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/prep.hpp"

namespace chiextract::batch {

// A grid of more energies than this is thinned: 4000 keep a quick scan's
// every point, and 10,000 spectra of them take 320 MB in a results file.
inline constexpr std::size_t kMaxXanesPoints = 4000;

struct XanesGrid {
  std::vector<double> energy;  // eV, calibrated scale, ascending
  std::string how;             // how it was chosen, for the results file
};

// The grid of a series whose first spectrum that prepares is row `row`,
// named `name`, with these XANES energies (its own, calibrated, before
// binning): those energies, every n-th of them from the first when they
// are more than kMaxXanesPoints (n the least that keeps within it).
XanesGrid xanes_grid(std::span<const double> energy, std::size_t row, std::string_view name);

// The values y of the points (energy, y) at each grid energy, by linear
// interpolation between the two points about it, as 32-bit floats; NaN
// outside [energy.front(), energy.back()]. Energies ascending.
std::vector<float> on_grid(std::span<const double> energy, std::span<const double> y,
                           std::span<const double> grid);

// A spectrum's normalised and flattened mu on the grid (`norm`, `flat`);
// both empty when the grid is or when the spectrum has no XANES.
void xanes_on_grid(const chiextract::Xanes& xanes, std::span<const double> grid, std::vector<float>& norm,
                   std::vector<float>& flat);

}  // namespace chiextract::batch
