/*
 * Finds the absorption edge of a reference foil recorded with a scan and turns its distance from a
 * target energy into a shift for the scan's energies. reference_edge() forms the foil's mu by the
 * same column and mu steps as the scan's own, then places the edge between measured points with
 * refined_edge(). reference_shift() yields the amount to add. For a series, settle_series()
 * prepares the first spectrum beforehand, up to twice, to fix the target and the E0 that later
 * scans share.
 */
#include "prep/reference.hpp"

#include <algorithm>
#include <cmath>

#include "prep/edge.hpp"
#include "prep/equal_energies.hpp"
#include "prep/mu_formula.hpp"
#include "readers/numbers.hpp"
#include "prep/columns.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

// refined_edge() takes slopes at the points beside the edge, and each slope reads one point
// further out, so indices at - 2 to at + 2 must exist.
constexpr int kEdgeNeighbours = 2;  // points the refinement needs on each side of the edge

std::string ref_words(const std::array<std::string, 2>& ref) {
  return "the reference foil (--ref " + shown(ref[0]) + " " + shown(ref[1]) + ", mu = ln(" + shown(ref[0]) + "/" +
         shown(ref[1]) + "))";
}

}  // namespace

// Passes a parabola through three neighbouring slopes and returns its vertex. Slopes 1, 3, 2 at
// energies 0, 1, 2 give f01 = 2, f12 = -1, curvature -1.5 and a vertex at 0.5 + 2/3 = 1.17.
// Energies must be strictly ascending, since their differences are divisors.
double refined_edge(std::span<const double> energy, std::span<const double> mu, std::size_t at) {
  auto slope = [&](std::size_t i) {
    return (mu[i + 1] - mu[i - 1]) / (energy[i + 1] - energy[i - 1]);
  };
  const double x0 = energy[at - 1], x1 = energy[at], x2 = energy[at + 1];
  const double y0 = slope(at - 1), y1 = slope(at), y2 = slope(at + 1);
  const double f01 = (y1 - y0) / (x1 - x0);
  const double f12 = (y2 - y1) / (x2 - x1);
  const double curvature = (f12 - f01) / (x2 - x0);
  // The negated test also sends a NaN curvature to the measured point.
  if (!(curvature < 0.0)) return x1;  // no maximum between the neighbours
  const double vertex = (x0 + x1) / 2.0 - f01 / (2.0 * curvature);
  // find_e0() smooths before it picks, so the middle raw slope need not be the largest: slopes 3,
  // 2, 0 at 0, 1, 2 put the vertex at -0.5, held here to 0.5.
  return std::clamp(vertex, (x0 + x1) / 2.0, (x1 + x2) / 2.0);
}

ReferenceEdge reference_edge(const Scan& scan, const PrepOptions& options, const std::string& file,
                             const std::array<std::string, 2>& ref, std::vector<std::string>& warnings) {
  for (const std::string& col : ref) resolve_column(scan, col, file, "--ref");
  // The scan's own mu choice is cleared in a copy, so the foil's columns alone define mu while the
  // other options still apply.
  PrepOptions o = options;
  o.mu.reset();
  o.fluo.reset();
  o.trans = ref;
  std::vector<double> energy, mu;
  ReferenceEdge out;
  try {
    TakenColumns taken = take_columns(scan, o, file);
    FormedMu formed = form_mu(scan, taken.recipe, taken.energy, file);
    energy = std::move(taken.energy);
    mu = std::move(formed.mu);
    out.formula = std::move(formed.formula);
  } catch (const Refusal& e) {
    // The message names the file already; what follows it is why.
    std::string why = e.what();
    const std::string named = "Error: file " + file + ": ";
    if (why.starts_with(named)) why.erase(0, named.size());
    throw Refusal(named + ref_words(ref) + " cannot be used: " + why);
  }
  // Must precede the edge search: equal energies would make the slopes in refined_edge() divide by
  // zero.
  sort_and_merge(energy, mu);
  const auto at = find_e0(energy, mu);
  const auto neighbours = static_cast<std::size_t>(kEdgeNeighbours);
  if (!at || *at < neighbours || *at + neighbours >= energy.size())
    throw Refusal("Error: file " + file + ": " + ref_words(ref) + " shows no edge: its mu does not rise");
  out.energy = refined_edge(energy, mu, *at);
  out.clarity = edge_clarity(energy, mu, energy[*at], kReferenceNoiseStride);
  // Swapping A and B negates ln(A/B), hence the question in the message; a NaN step lands here
  // too.
  if (!(out.clarity.step > 0)) {
    const std::string what = ref_words(ref) + " falls across its edge at " + fixed_text(out.energy, 2) +
                             " eV (edge step " + general_text(out.clarity.step, 5) + "): are A and B the wrong way round?";
    if (!options.force) throw Refusal("Error: file " + file + ": " + what);
    warnings.push_back("Warning: file " + file + ": " + what + " Calibrated on it as --force asks");
  } else if (!out.clarity.clear()) {
    const std::string what = ref_words(ref) + " shows no clear edge: its edge step " +
                             general_text(out.clarity.step, 5) + " at " + fixed_text(out.energy, 2) + " eV is " +
                             fixed_text(out.clarity.ratio(), 1) + " times the noise of its points (" +
                             general_text(out.clarity.noise, 4) + "); an edge stands " +
                             fixed_text(kClearEdgeFactor, 0) + " times above it at least";
    if (!options.force)
      throw Refusal("Error: file " + file + ": " + what + ". Check the --ref columns (another chamber?)");
    warnings.push_back("Warning: file " + file + ": " + what + ". Calibrated on it as --force asks");
  }
  return out;
}

// Positive when energies must rise: an edge at 7110.5 with target 7112 gives +1.5, which
// calibrate() adds to each energy.
double reference_shift(double edge, double target, const std::string& target_words, const std::string& file,
                       bool force, std::vector<std::string>& warnings) {
  const double apart = std::fabs(target - edge);
  if (apart > kRefEdgeLimit) {
    const std::string what = "the reference edge found at " + fixed_text(edge, 2) + " eV lies " + fixed_text(apart, 1) +
                             " eV from " + target_words + ": a wrong foil, or the wrong --ref columns?";
    if (!force) throw Refusal("Error: file " + file + ": " + what + " (--force applies the calibration anyway)");
    warnings.push_back("Warning: file " + file + ": " + what + " Applied as --force asks.");
  }
  return target - edge;
}

}  // namespace chiextract::beamline

namespace chiextract {

using detail::fixed_text;

SeriesPrep settle_series(const PrepOptions& options, const std::optional<std::array<std::string, 2>>& ref,
                         std::optional<double> ref_e0, SeriesE0 e0, std::string_view first_name,
                         const PrepareWith& first) {
  SeriesPrep out{options, std::nullopt};
  if (e0 == SeriesE0::reference && !ref)
    throw Refusal("Error: --e0 ref holds E0 on the reference foil's edge: give the foil with --ref A B");
  if (ref) {
    RefCalibration& c = out.calibration.emplace();
    c.ref = *ref;
    if (ref_e0) {
      c.edge_at = *ref_e0;
      c.edge_at_how = "--ref-e0 " + beamline::number_text(*ref_e0) + ", the foil's tabulated edge";
    } else {
      // edge_at is still empty here, so calibrate() skips reference_shift() and reports the edge
      // as measured.
      const Prepared p = first(options, &c);
      c.edge_at = p.calibrated->reference_edge;
      c.edge_at_how = "the reference edge of the first spectrum, " + std::string(first_name) + ", as measured";
    }
  }
  const RefCalibration* calibration = out.calibration ? &*out.calibration : nullptr;
  if (e0 == SeriesE0::reference) {
    const Prepared p = first(options, calibration);
    // With the foil at 7111 shifted by +1 and E0 at 7120, the offset is 8; choose_e0() adds it to
    // each scan's own calibrated edge.
    out.calibration->e0_offset = p.e0 - (p.calibrated->reference_edge + p.calibrated->energy_shift);
  } else if (e0 == SeriesE0::first) {
    // Stored as if given by --e0, so choose_e0() no longer searches each scan.
    out.options.e0 = first(options, calibration).e0;
  }
  return out;
}

}  // namespace chiextract
