#pragma once
// How far an absorption's level moves across the analysis range. A
// normalised spectrum lies near 1 above its edge, its fine structure
// around that level; one whose pre-edge line was fitted far below the
// edge and extrapolated over the whole scan rises or falls steadily
// instead (fluorescence over a steep background: from 1.0 to 2.9 across
// the range), and no smooth background then leaves chi(k) near zero at
// low R.
#include <optional>
#include <span>

#include "chiextract/chiextract.hpp"
#include "driver/run_data.hpp"

namespace chiextract::detail {

// A normalised absorption whose level moves more than this across the
// analysis range drifts; one whose level at the range's start lies within
// kNormalisedLevel of 1 reads as normalised.
inline constexpr double kDriftNamed = 0.3;
inline constexpr double kNormalisedLevel = 0.5;

// The least-squares line through the points (x, y) at their first and
// last x: the level of the absorption at each end of the range.
struct LevelDrift {
  double from = 0;
  double to = 0;
};

// Needs at least two points of distinct x (x ascending); with fewer, both
// ends are the first point's level (no drift).
LevelDrift level_drift(std::span<const double> x, std::span<const double> y);

// A level near 1 at the range's start that moves by more than
// kDriftNamed across it.
bool normalised_drift(const LevelDrift& drift);

// The drift of the absorption over the set-up's analysis points that hold
// data (those beyond the data are left out).
LevelDrift analysis_drift(const AnalysisSetUp& setup);

// The same for a run of `par` on `spectrum`, its analysis set up as the run
// sets it up; empty where the run would refuse them.
std::optional<LevelDrift> run_drift(const Parameters& par, const Spectrum& spectrum);

}  // namespace chiextract::detail
