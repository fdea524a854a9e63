/*
 * Draws a NorFile as two panels, one above the other, over the same energy range: mu with its edge
 * curves, then the normalised and flattened mu. render_xanes_figure hands render_figure a callback
 * that lays out the frames, writes the title and draws each panel in its own group. The panels
 * pick their vertical range from the data first, since a Panel takes its axes when it is made.
 */
#include "figures/xanes_figure.hpp"

#include <cmath>

#include "figures/axis.hpp"
#include "figures/canvas.hpp"
#include "io/fields.hpp"

namespace chiextract::figures {

using detail::fixed_text;
using detail::general_text;

namespace {

constexpr int kPanels = 2;
constexpr int kColumns = 1;     // one above the other: energy axes of the full width
constexpr double kRoom = 0.05;  // of the vertical span, above and below the curves
constexpr int kEnergyDecimals = 2;
constexpr int kStepDigits = 5;

std::vector<float> floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// The values of `y` where `keep` holds for the energy.
template <class Keep>
std::vector<float> where(const NorFile& nor, const std::vector<double>& y, Keep keep) {
  // Indexes energy by the places of y, so y must not be longer than energy; parse_nor fills them
  // row by row to equal length.
  std::vector<float> out;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (keep(nor.energy[i])) out.push_back(static_cast<float>(y[i]));
  return out;
}

Axis padded(std::optional<Range> r) {
  if (!r) return linear_axis(0, 1);
  // Values from 0 to 1.4 get 0.07 of room at each end, so the axis is asked for from -0.07 to
  // 1.47. Without a finite value it is 0 to 1.
  const double room = kRoom * (r->hi - r->lo);
  return linear_axis(r->lo - room, r->hi + room);
}

// Takes the first and last energies as the limits, which needs at least one row and ascending
// energies; parse_nor refuses a file without them.
Axis energy_axis(const NorFile& nor) { return linear_axis(nor.energy.front(), nor.energy.back()); }

// mu with the pre-edge line below E0 and the post-edge curve above it, each
// drawn on into the other side thinly, the way they are extrapolated to E0.
void absorption_panel(cairo_t* cr, const Layout& l, const NorFile& nor) {
  // A row exactly at E0 passes both tests, so both curves then reach the E0 line.
  const auto below = [&](double e) { return e <= nor.e0; };
  const auto above = [&](double e) { return e >= nor.e0; };
  std::optional<Range> y = finite_range(floats(nor.mu));
  // Only the parts that are drawn count for the range, so values of either curve on its far side
  // of E0 cannot squeeze mu.
  y = joined(y, finite_range(where(nor, nor.pre_edge, below)));
  y = joined(y, finite_range(where(nor, nor.post_edge, above)));
  Panel p(cr, l.frames[0], energy_axis(nor), padded(y), l.scale);
  const Pen data{kBlack, 1.2};
  const Pen pre{kBlue, 2.0, Dash::dashed};
  const Pen post{kVermillion, 2.0, Dash::dashed};
  const Pen edge{kGrey, 1.2, Dash::dotted};
  // The energies go through the same tests as the curves' values, which keeps x and y paired point
  // by point.
  const std::vector<float> e_below = where(nor, nor.energy, below), e_above = where(nor, nor.energy, above);
  p.vertical(nor.e0, edge);
  p.curve(e_below, where(nor, nor.pre_edge, below), pre);
  p.curve(e_above, where(nor, nor.post_edge, above), post);
  // Drawn last, so that mu lies over the dashed curves where they meet.
  p.curve(floats(nor.energy), floats(nor.mu), data);
  const LegendEntry legend[] = {{"\u03bc(E)", data},
                                {"pre-edge line", pre},
                                {"post-edge curve", post},
                                {"E0 = " + fixed_text(nor.e0, kEnergyDecimals) + " eV", edge}};
  p.legend(legend);
  p.axes("E (eV)", "absorption \u03bc", "(a) Absorption, E0 and the edge's curves");
}

void normalised_panel(cairo_t* cr, const Layout& l, const NorFile& nor) {
  std::optional<Range> y = joined(finite_range(floats(nor.norm)), finite_range(floats(nor.flat)));
  // Keeps the level lines at 0 and 1 inside the frame even when the data do not reach them.
  y = joined(y, Range{0, 1});
  Panel p(cr, l.frames[1], energy_axis(nor), padded(y), l.scale);
  const Pen norm{kBlack, 1.2};
  const Pen flat{kBlue, 1.4};
  const Pen level{kGrey, 0.8};
  const Pen edge{kGrey, 1.2, Dash::dotted};
  p.horizontal(0, level);
  p.horizontal(1, level);
  p.vertical(nor.e0, edge);
  // The flattened curve goes first, so the normalised one stays visible on top where the two
  // coincide.
  p.curve(floats(nor.energy), floats(nor.flat), flat);
  p.curve(floats(nor.energy), floats(nor.norm), norm);
  const LegendEntry legend[] = {{"normalised: (\u03bc \u2212 pre-edge) / edge step", norm},
                                {"flattened: the post-edge bend divided out above E0", flat}};
  p.legend(legend);
  p.axes("E (eV)", "normalised \u03bc", "(b) Normalised and flattened \u03bc");
}

}  // namespace

// Uses the same layout call as render_xanes_figure, so the frames given here are those drawn for
// the same size. The panels take frames 0 and 1, so kPanels cannot go below 2.
std::vector<Box> xanes_panel_frames(FigureSize size) { return grid_layout(size, kPanels, kColumns).frames; }

std::string xanes_title_text(const NorFile& nor) {
  // The title is empty when no header line had the form parse_nor looks for; plain "XANES" then
  // takes its place.
  return (nor.title.empty() ? std::string("XANES") : nor.title) + "   \u00b7   E0 = " +
         fixed_text(nor.e0, kEnergyDecimals) + " eV   \u00b7   edge step " + general_text(nor.edge_step, kStepDigits);
}

std::string render_xanes_figure(const NorFile& nor, const FigureOptions& options) {
  return render_figure(options, [&](cairo_t* cr, FigureSize size) {
    const Layout l = grid_layout(size, kPanels, kColumns);
    title_line(cr, l, xanes_title_text(nor));
    in_group(cr, [&] { absorption_panel(cr, l, nor); });
    in_group(cr, [&] { normalised_panel(cr, l, nor); });
  });
}

}  // namespace chiextract::figures
