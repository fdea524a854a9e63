#pragma once
// The XANES of one scan: mu normalised by its edge step, flattened (the
// post-edge curve's bend taken out above E0) and the derivative of the
// flattened mu, point by point on the scan's own energies; and NAME.nor,
// the commented column file that holds them.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prep/edge.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

// The XANES of mu over `energy` (ascending and distinct, as sort_and_merge
// leaves them), with the edge at e0 and the pre- and post-edge curves of
// `edge`, which it keeps; its source is the caller's to name. norm divides
// by edge.step, which may be a step fixed by hand rather than the curves'
// difference at E0; without `flatten` the flattened column is norm. The
// derivative is the slope between a point's two neighbours (at the first
// and last points, the slope to their one neighbour); a scan of one point
// has a derivative of 0. Requires energy and mu of one length and
// edge.step > 0.
Xanes xanes(std::span<const double> energy, std::span<const double> mu, double e0, const EdgeStep& edge,
            bool flatten = true);

// What NAME.nor's header says besides the XANES's own source and fits.
struct NorHeader {
  std::string title;
  std::string formula;  // how mu was formed
  double e0 = 0;
  double edge_step = 0;
  std::array<double, 2> pre_edge{}, post_edge{};  // the ranges the fits were made over, E - E0 (eV)
};

// NAME.nor's text: '#' lines (the title, source, mu's formula, E0, the
// edge step, the pre-edge line and post-edge curve with their ranges, and
// the column names on the last one), then one row per point, each value
// the shortest text that reads back as the same double.
std::string nor_text(const Xanes& x, const NorHeader& header);

// The column names of NAME.nor's last header line, in order.
inline constexpr std::string_view kNorColumns = "energy mu pre_edge post_edge norm flat dflat";

}  // namespace chiextract::beamline
