#pragma once
// Single bad points: across the scans of a merge (a spike of one scan does
// not cancel against the others, real structure does), and within one scan
// (a point far from a quadratic through its neighbours, reported only:
// sharp real structure looks the same there). Energies in eV, ascending.
#include <span>
#include <vector>

#include "merge/common_grid.hpp"
#include "prep/numerics.hpp"

namespace chiextract::beamline {

inline constexpr double kGlitchFactor = 8.0;     // times the scan's noise

// The glitches of every scan, as grid points: where scan j departs from
// the median of the other scans by more than `factor` times scan j's noise
// (the noise of its departures over the whole scan), outside E0 - 20 eV to
// E0 + 50 eV: at the steep edge, what is left of the scans' misalignment
// and the linear interpolation between points depart by more than a
// scan's noise without any glitch. A spike of one scan
// moves the others' medians too (with two or three scans), so a point
// flagged in several scans stays only with the scan that departs most in
// units of its noise; two scans depart equally, and there it stays with
// the one whose point lies further from the quadratic through its own
// neighbours. Needs at least two scans.
std::vector<std::vector<std::size_t>> glitches_across(const CommonGrid& grid, double e0,
                                                      double factor = kGlitchFactor);

// A point of one scan that a quadratic through its neighbours does not
// explain.
struct Suspect {
  std::size_t index = 0;
  double energy = 0;
  double size = 0;  // departure from the quadratic, in units of the edge step
};

// The points of one scan whose departure from the least-squares quadratic
// through their three neighbours on each side exceeds `factor` times the
// scan's noise (over all points that have the six neighbours), outside
// E0 - 20 eV to E0 + 50 eV.
std::vector<Suspect> suspects_within(std::span<const double> energy, std::span<const double> mu,
                                     double e0, double edge_step, double factor = kGlitchFactor);

// For each energy, the index of the nearest of `energy` (ties: the lower).
std::vector<std::size_t> nearest_points(std::span<const double> energy,
                                        std::span<const double> wanted);

}  // namespace chiextract::beamline
