#pragma once
// Whether scans are repeats of one measurement: what two scans of one
// sample differ by (an offset, a slope and a scale of mu, a small energy
// offset, noise, a glitch) is taken out or smoothed away, and what is
// left must not stand far above the scans' noise. Scans on one grid
// (CommonGrid), normalised (edge step 1), energies in eV on the calibrated
// scale; removed points are NaN.
#include <cstddef>
#include <vector>

#include "merge/common_grid.hpp"

namespace chiextract::beamline {

inline constexpr double kRepeatFrom = 30.0;        // eV above E0: past the edge's steep rise
inline constexpr int kRepeatSmoothing = 3;         // points on each side of the running median
inline constexpr double kRepeatNoiseFactor = 5.0;  // times the pair's noise
inline constexpr double kRepeatLimit = 0.02;       // edge steps: the least difference refused
inline constexpr double kRepeatE0Apart = 5.0;      // eV between the edges of two repeats, at most

// How far two scans are apart.
struct PairDifference {
  std::size_t a = 0, b = 0;  // the scans, a < b
  // Each scan smoothed by a running median over 2 kRepeatSmoothing + 1
  // points (a glitch and most of the noise gone), then the RMS over
  // energies >= E0 + 30 eV of their difference less its least-squares fit
  // by a constant, a line, the pair's mean mu (a scale) and its derivative
  // (an energy offset). In edge steps.
  double difference = 0;
  // sqrt(na^2 + nb^2), each scan's noise the scatter of its single points
  // (1.4826 median |departure from the quadratic through three neighbours
  // on each side|) over the same energies.
  double noise = 0;
  // Beyond kRepeatNoiseFactor times the noise and beyond kRepeatLimit.
  bool apart = false;
};

// Every pair of the grid's scans (a < b, in order). Needs at least two
// scans; a pair with fewer than eight shared points above E0 + 30 eV is
// never apart.
std::vector<PairDifference> pair_differences(const CommonGrid& norm, double e0);

}  // namespace chiextract::beamline
