#pragma once
// What a prepared spectrum's numbers show that would make its reduction
// wrong: a pre-edge line the data do not fix, a normalised absorption that
// drifts across the analysis range. Each returns the message's detail
// (without "Error: file F: " or "Warning: "), or nothing.
#include <optional>
#include <span>
#include <string>

#include "prep/edge.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

inline constexpr int kFewestPreEdgePoints = 3;  // a line through fewer is no fit

// A pre-edge line fitted over fewer than kFewestPreEdgePoints points of
// the scan (`energy` in eV, E0 `e0`): the range, the points and where the
// scan starts; for an E0 below any absorption edge, the units to check.
std::optional<std::string> too_few_pre_edge_points(const EdgeStep& edge, std::span<const double> energy, double e0);

// A normalised spectrum whose absorption rises by more than 0.3 across the
// analysis range of `par`, as the run measures it: the drift and the
// pre-edge range it was normalised with.
std::optional<std::string> drift_warning(const Parameters& par, const Spectrum& spectrum, const EdgeStep& edge);

}  // namespace chiextract::beamline
