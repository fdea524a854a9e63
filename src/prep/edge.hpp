#pragma once
// The edge of one scan: E0 from the derivative of mu, the edge step from a
// pre-edge line and a post-edge polynomial (a quadratic unless asked
// otherwise), and mu normalised by them.
// Energies in eV, ascending and distinct (sort_and_merge first); mu of any
// scale.
#include <array>
#include <optional>
#include <span>
#include <vector>

namespace chiextract::beamline {

inline constexpr int kMinEdgePoints = 7;  // fewer points hold no edge to find

// E0: the energy of the largest derivative of mu, after a light smoothing
// that does not move a clear edge by more than one point (the 1-2-1
// average of neighbours, in index order), ignoring the first and last few
// points of the scan (max(3, 1 %) at each end). The derivative at a point
// is the slope between its two neighbours. A point whose two neighbours do
// not both rise by at least a quarter of its slope is a spike (a glitch),
// not an edge, and is passed over. Empty when no point rises (no edge: the
// largest derivative is zero or below, or fewer than kMinEdgePoints
// points). Returns the index of the point in `energy`.
std::optional<std::size_t> find_e0(std::span<const double> energy, std::span<const double> mu);

// The pre-edge line and the post-edge quadratic of a scan, in E - E0.
struct EdgeStep {
  double pre_at_e0 = 0;   // the pre-edge line at E0
  double pre_slope = 0;   // its slope, per eV
  double post[3] = {};    // the post-edge curve c0 + c1 (E - E0) + c2 (E - E0)^2 (of one term:
                          // the pre-edge line's slope, a constant above it)
  double step = 0;        // post[0] - pre_at_e0: the edge step
  double pre_from = 0, pre_to = 0;    // the pre-edge range used, E - E0 (eV)
  double post_from = 0, post_to = 0;  // the post-edge range used, E - E0 (eV)
  int pre_points = 0, post_points = 0;
  int post_degree = 2;    // the degree asked for (2 unless given), or less where the range holds too few points
};

inline constexpr double kPreEdgeStart = -200;  // eV below E0, bounded by the data
inline constexpr double kPreEdgeEnd = -30;     // eV: clear of the edge's own rise
inline constexpr double kPostEdgeStart = 100;  // eV above E0: past the near-edge structure
inline constexpr double kPostEdgeEnd = 1500;   // eV, bounded by the data
inline constexpr int kPostTerms = 3;           // the post-edge curve's terms: a quadratic
inline constexpr int kMaxPostTerms = 3;        // 1 a constant, 2 a line, 3 a quadratic

// How a range stated by its energies takes the points at its two ends.
// The programs that normalise Athena projects each take them their own
// way, and a project's stored steps come back to the digit only with the
// points its own program took (of the 643 stored steps of python-xraylarch-
// doc's 81 projects that Larch's pre_edge gives back within 1 %, 589 come
// back within 0.1 %, the digits a project stores, with the ends of the
// project's own program, where Larch's pre_edge gives back 279).
enum class RangeEnds {
  // A range given (--pre, --post): the points whose step to the next point
  // meets it, from the last point at or below its start (the first point
  // when none is) up to the last one below its end.
  stepping,
  // Athena's own fits: from the point nearest its start to the point
  // nearest its end, both taken (of two equally near, the lower).
  nearest,
  // Athena's fits made with Larch: from the last point at or below its
  // start (the first point when none is) up to the point nearest its end,
  // that point left out; a range holding fewer than two points so taken
  // holds the two from its start (the last point alone at the scan's end).
  below_nearest,
};

// A range stated by its energies, E - E0 from and to (eV), and how its ends
// take the points.
struct StatedRange {
  std::array<double, 2> eV{};
  RangeEnds ends = RangeEnds::stepping;
};

// Fits the line over the points of E - E0 in [max(first, -200), -30] and
// the quadratic over [100, min(last, 1500)], least squares, each evaluated
// at E0. Where the data end sooner, the ranges shrink: the pre-edge to the
// points below E0 - 10 eV (or the first point alone, a flat line), the
// post-edge to its last two thirds, with a line or a constant when it holds
// fewer than 3 or 2 points. Requires at least one point above E0.
// A range stated (`pre`, `post`: --pre and --post, or an Athena group's
// bkg_pre1/2 and bkg_nor1/2) is taken in place of the rule's, with the
// same fallbacks where it holds too few points, its points as its
// RangeEnds take them, where the rule's ranges hold the points inside them.
// `post_terms` (1 to kMaxPostTerms) makes the post-edge curve a constant, a
// line or a quadratic, as an Athena group's bkg_nnorm counts them; a
// constant (also where the range holds a single point) is a constant above
// the pre-edge line: the line raised by the mean of mu above it.
EdgeStep edge_step(std::span<const double> energy, std::span<const double> mu, double e0,
                   const std::optional<StatedRange>& pre = std::nullopt,
                   const std::optional<StatedRange>& post = std::nullopt, int post_terms = kPostTerms);

// (mu - pre-edge line) / step at every point, in place.
void normalize(std::span<const double> energy, std::span<double> mu, double e0,
               const EdgeStep& edge);

}  // namespace chiextract::beamline
