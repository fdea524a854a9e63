#pragma once
// Linear resampling of a measured spectrum onto the uniform k grid.
#include <span>

#include "grid/grid.hpp"

namespace chiextract::detail {

// muk[i] = absorption at grid point k = i x 0.0625 (i = 0 .. 319), sought at
// the energy (k k) x 3.8103 eV (energy variant) or at k itself (k variant).
// For each grid point the spectrum is scanned from its first point for the
// first abscissa at or above the target, and the value is interpolated
// between that point and its predecessor (the first two points when the
// target lies below the spectrum: extrapolation). From the first target at
// or beyond the last abscissa on, muk is 0. Returns the number of grid
// points filled, those before that target.
// Requires xd.size() == mu.size() >= 2. Two equal abscissae that end up as
// the interpolation pair divide by zero; nothing is checked.
int resample_from_energy(std::span<const float> xd, std::span<const float> mu,
                          std::span<float, kGridPoints> muk);
int resample_from_k(std::span<const float> xd, std::span<const float> mu,
                     std::span<float, kGridPoints> muk);

}  // namespace chiextract::detail
