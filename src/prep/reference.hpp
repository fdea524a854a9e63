#pragma once
// A reference foil measured with a scan (after the sample, between the
// second and third chambers: mu_ref = ln(A/B)) and the energy shift that
// puts its edge where the series wants it. Every calibration on a foil
// goes through here: repeated scans merged, each spectrum of a series, one
// file prepared on its own.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prep/edge_clarity.hpp"
#include "readers/scan.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

// How the foil's edge is found, as records and summaries say it.
inline constexpr std::string_view kReferenceEdgeHow =
    "the largest derivative of the foil's mu, refined between points (the vertex of the parabola through the "
    "derivative at the point and its two neighbours)";

// A foil's noise is judged on every 4th of its points (a series has one
// foil a spectrum, and the median of a quarter of the points is that of all
// to a few percent).
inline constexpr std::size_t kReferenceNoiseStride = 4;

// eV: a reference edge this far from where it is to go is a wrong foil or
// wrong columns, not a monochromator's drift.
inline constexpr double kRefEdgeLimit = 25.0;

// The edge energy at the point `at` (the largest derivative, as find_e0
// gives it) refined between points: the vertex of the parabola through the
// derivative at at-1, at, at+1, kept within half a step of the point. `at`
// must have two neighbours on each side.
double refined_edge(std::span<const double> energy, std::span<const double> mu, std::size_t at);

// The foil's edge as found on the scan's own (measured) energy scale, and
// how clearly it stands above the noise of the foil's points.
struct ReferenceEdge {
  double energy = 0;     // eV: the largest derivative of ln(A/B), refined between points
  EdgeClarity clarity;   // its step and the noise of its points
  std::string formula;   // "ln(A/B)", the columns as the file names them
};

// The foil of `scan`: columns `ref` (numbers from 1 or labels) formed into
// ln(A/B) on the scan's energies, converted to eV as the scan's own
// preparation converts them (options.energy, units, dspacing), sorted and
// equal energies merged, its edge found. Throws Refusal naming `file`, the
// option and the columns when a column is missing or a value cannot form
// mu, when the foil's mu does not rise (no edge), and when its edge step is
// under kClearEdgeFactor times its noise, naming the step, the noise and
// their ratio (unless options.force: then a warning is added to
// `warnings`).
ReferenceEdge reference_edge(const Scan& scan, const PrepOptions& options, const std::string& file,
                             const std::array<std::string, 2>& ref, std::vector<std::string>& warnings);

// The shift that puts `edge` (eV) on `target` (eV), named in messages as
// `target_words` ("--ref-e0 8979", "the first spectrum's reference edge,
// 8978.62 eV"). Throws Refusal naming `file` when the edge lies more than
// kRefEdgeLimit from it, unless `force`, which then adds a warning.
double reference_shift(double edge, double target, const std::string& target_words, const std::string& file,
                       bool force, std::vector<std::string>& warnings);

}  // namespace chiextract::beamline
