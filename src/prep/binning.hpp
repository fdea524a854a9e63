#pragma once
// Keeping a scan within the programs' 1000 points without throwing
// measurements away: neighbouring points averaged into bins.
#include <vector>

#include "chiextract/constants.hpp"

namespace chiextract::beamline {

inline constexpr double kBinK = kGridStep / 2.0;                   // 1/A: half the programs' k step
inline constexpr double kGridEndK = (kGridPoints - 1) * double{kGridStep};  // 1/A: the grid's last point
static_assert(kBinK == 0.03125 && kGridEndK == 19.9375);

// The energy above the edge (eV) of a k (1/A), and back, with the
// programs' 0.51239.
double energy_of_k(double k);
double k_of_energy(double e);

// What bin_points did.
struct Binning {
  bool binned = false;
  double below_width = 0;  // eV: the width of the bins below the edge (0: not binned)
  double above_width = 0;  // 1/A: the k width of the bins above the edge
  double beyond_width = 0; // 1/A: the k width beyond the k grid's end (0: none there)
};

// x = E - E0 (eV), ascending and distinct, and mu: when more than
// max_points points, replaces them by the means (of x and of mu) of the
// points in each bin. Above the edge (x > 0) the bins are k intervals of
// kBinK (edges at multiples of kBinK), so that no bin is wider than half
// the programs' k step; beyond the programs' k grid, where the programs use
// no point, and below the edge, where they need few, bins are wider: the
// narrowest of 0.5, 1, 2, 5, 10, 20, 50 eV below and 1, 2, 4, 8 x kBinK
// beyond that brings the count within max_points. Should even the widest
// not do, the bins above the edge widen too (2, 4, 8 ... x kBinK) until it
// does (absurd energies, millions of eV below the edge, may still leave
// more: the caller checks). Empty bins make no point. Nothing is done to
// max_points points or fewer. Requires max_points >= 2.
Binning bin_points(std::vector<double>& x, std::vector<double>& mu, int max_points);

}  // namespace chiextract::beamline
