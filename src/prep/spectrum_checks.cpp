/*
 * Tests two ways a normalisation can go wrong and words the message for each: a pre-edge line
 * resting on too few points, and a normalised mu that climbs across the analysis range. Both
 * functions quote the fitted range from the EdgeStep they are given. They share no state, and an
 * empty result means there is nothing to report.
 */
#include "prep/spectrum_checks.hpp"

#include <cmath>

#include "prep/text.hpp"
#include "driver/drift.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;

namespace {

// "E0 - 200.00 eV", "E0 + 5.00 eV".
std::string from_e0(double v) { return std::string(v < 0 ? "E0 - " : "E0 + ") + fixed_text(std::fabs(v), 2) + " eV"; }

}  // namespace

std::optional<std::string> too_few_pre_edge_points(const EdgeStep& edge, std::span<const double> energy, double e0) {
  // The empty test also guards energy.front() in the message below.
  if (edge.pre_points >= kFewestPreEdgePoints || energy.empty()) return std::nullopt;
  std::string points;
  // Both limits are inclusive. With E0 = 8979 and a range of -200 to -50, a point at 8800 is
  // listed as -179.00.
  for (const double e : energy)
    if (e - e0 >= edge.pre_from && e - e0 <= edge.pre_to) points += (points.empty() ? "" : ", ") + fixed_text(e - e0, 2);
  // An E0 outside 100 to 150000 eV points to wrong units rather than a short scan: 8.98, a keV
  // value read as eV, gets the --units hint.
  const std::string hint =
      e0 >= kLowestEdge && e0 <= kHighestEdge
          ? "give --pre E1 E2 over at least " + std::to_string(kFewestPreEdgePoints) +
                " points below the edge, or measure further below it"
          : "E0 = " + fixed_text(e0, 2) + " eV is no X-ray absorption edge: check the energy column and its units "
            "(--units)";
  // The first energy is quoted as the scan's start, so the energies must come in ascending order.
  return "the pre-edge line is fitted over " + from_e0(edge.pre_from) + " to " + from_e0(edge.pre_to) + ", which holds " +
         std::to_string(edge.pre_points) + " point" + (edge.pre_points == 1 ? "" : "s") + " of the scan (E - E0 = " +
         points + " eV; the scan starts at " + from_e0(energy.front() - e0) + "): a line needs " +
         std::to_string(kFewestPreEdgePoints) + " at least; " + hint;
}

std::optional<std::string> drift_warning(const Parameters& par, const Spectrum& spectrum, const EdgeStep& edge) {
  // Above its edge an absorption falls with energy (a foil's normalised mu
  // from 1.0 to 0.7 over 1500 eV): only a rise is the pre-edge line's.
  const std::optional<detail::LevelDrift> drift = detail::run_drift(par, spectrum);
  // The last test is written as a negation so that a NaN level also gives no warning. A drift from
  // 0.7 to 1.1 can pass it, one from 1.0 to 0.7 cannot.
  if (!drift || !detail::normalised_drift(*drift) || !(drift->to > drift->from)) return std::nullopt;
  return "the normalised mu rises from " + fixed_text(drift->from, 2) + " to " + fixed_text(drift->to, 2) +
         " across the analysis range (X1=" + detail::shortest_text(static_cast<float>(par.X1)) + " to X2=" +
         detail::shortest_text(static_cast<float>(par.X2)) + " eV): the pre-edge line, fitted over " +
         from_e0(edge.pre_from) + " to " + from_e0(edge.pre_to) +
         " and extrapolated across the scan, does not follow the absorption, and no smooth background takes up "
         "such a drift; a pre-edge range closer to the edge (--pre E1 E2) may normalise it better";
}

}  // namespace chiextract::beamline
