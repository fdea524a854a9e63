#pragma once
// Points removed by hand (--remove E1,E2,...): each energy names, in every
// scan that has one there, that scan's own point within kRemoveTolerance of
// it, on the calibrated scale (the summary lists a scan's suspects to
// 0.01 eV). Scans read on other energies keep theirs.
#include <span>
#include <vector>

#include "merge/common_grid.hpp"

namespace chiextract::beamline {

inline constexpr double kRemoveTolerance = 0.05;  // eV

// For each scan, the energies of its own points that `wanted` names
// (ascending, each once). Throws Refusal for an energy that names no point
// of any scan, giving each scan's nearest point.
std::vector<std::vector<double>> points_named(std::span<const ScanPoints> scans, std::span<const double> wanted);

// Scan j on the common energies without its own points at `removed`: NaN
// at every grid point whose value rests on one, the grid points between
// that point's two neighbours, which linear interpolation joins to it (of
// the scan whose energies the grid is, the point alone).
void remove_from_grid(const ScanPoints& own, std::span<const double> removed, std::size_t j, CommonGrid& grid);

}  // namespace chiextract::beamline
