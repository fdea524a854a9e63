#pragma once
// The numerics that one scan's preparation and the merge of several share:
// the median, interpolation between points, and the scatter of single
// points about the quadratic through their neighbours (their noise).
// Energies in eV, ascending and distinct.
#include <cstddef>
#include <span>
#include <vector>

namespace chiextract::beamline {

inline constexpr double kNoisePerMad = 1.4826;   // a normal deviate's sigma per median |x|
inline constexpr int kSuspectNeighbours = 3;     // on each side, for the quadratic
inline constexpr double kEdgeGuardBelow = 20.0;  // eV below E0 where suspects are not judged
inline constexpr double kEdgeGuardAbove = 50.0;  // eV above E0
// The least noise a scan is taken to have, in edge steps: far below any
// measurement's, it keeps copies that agree to the rounding from making
// glitches of their last digits.
inline constexpr double kNoiseFloor = 1e-5;

// 1.4826 times the median of |departure| (NaN skipped), at least
// kNoiseFloor: the sigma of normal noise, which one spike does not move.
// Departures in units of the edge step.
double noise_of(std::span<const double> departure);

// mu[i] less the least-squares quadratic through the three points on each
// side of it (x scaled by their span); NaN without three on each side.
double departure_from_neighbours(std::span<const double> energy, std::span<const double> mu,
                                 std::size_t i);

// Every point's departure from the least-squares quadratic through its
// three neighbours on each side (NaN for the points without them): what
// suspects_within() judges, and the scan's noise as noise_of() takes it.
std::vector<double> departures_from_neighbours(std::span<const double> energy,
                                               std::span<const double> mu);

// The median of the values (copied; NaN skipped); NaN when none.
double median(std::span<const double> values);

// y(x) of the points (energy, mu) by linear interpolation, x within
// [energy.front(), energy.back()]; needs at least one point.
double interpolate(std::span<const double> energy, std::span<const double> mu, double x);

// y(x) of the points (energy, mu) by the cubic through the two points on
// each side of x (the nearest four at the ends); x within the points'
// range. Needs at least four points.
double cubic_interpolate(std::span<const double> energy, std::span<const double> mu, double x);

}  // namespace chiextract::beamline
