/*
 * Draws a fit of weighted standards to a spectrum as two stacked panels, the curves above and the
 * residual below. Both panels take their horizontal axis from the same points, so features line up
 * vertically. The double values are narrowed to float on the way, as the range and curve helpers
 * take floats.
 */
#include "figures/lcf_figure.hpp"

#include <array>
#include <cmath>

#include "figures/axis.hpp"
#include "figures/canvas.hpp"
#include "figures/plot.hpp"
#include "io/fields.hpp"

namespace chiextract::figures {

using detail::general_text;

namespace {

constexpr int kPanels = 2;
constexpr int kColumns = 1;
constexpr double kRoom = 0.05;  // of the vertical span, above and below the curves
// The weighted standards after the data's black and the fit's vermillion.
constexpr std::array<Colour, 4> kStandardColours = {kBlue, Colour{0.0, 0.62, 0.45}, Colour{0.8, 0.47, 0.65},
                                                    Colour{0.9, 0.62, 0.0}};

std::vector<float> floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// For 0 to 1.2 the room is 0.06, and linear_axis widens -0.06 to 1.26 further to whole steps of
// 0.2, giving -0.2 to 1.4. A constant curve has no room of its own and relies on linear_axis to
// widen it; no finite value at all gives 0 to 1.
Axis padded(std::optional<Range> r) {
  if (!r) return linear_axis(0, 1);
  const double room = kRoom * (r->hi - r->lo);
  return linear_axis(r->lo - room, r->hi + room);
}

const char* x_title(const LcfSpectrum& s) { return s.energy ? "E (eV)" : "k (1/\u00c5)"; }

void fit_panel(cairo_t* cr, const Layout& l, const LcfSpectrum& s) {
  // The range joins the data, the fit and every weighted standard, so a standard with a negative
  // weight stays in view.
  std::optional<Range> y = joined(finite_range(floats(s.data)), finite_range(floats(s.fit)));
  for (const auto& w : s.weighted) y = joined(y, finite_range(floats(w)));
  // front and back need at least one point in the axis; a descending axis is put in order by
  // linear_axis.
  Panel p(cr, l.frames[0], linear_axis(s.axis.front(), s.axis.back()), padded(y), l.scale);
  const std::vector<float> x = floats(s.axis);
  std::vector<LegendEntry> legend;
  // Standards are drawn before the data and the fit, which therefore lie on top. weights, sigma
  // and standards need an entry for each weighted curve; colours repeat from the fifth on.
  for (std::size_t j = 0; j < s.weighted.size(); ++j) {
    const Pen pen{kStandardColours[j % kStandardColours.size()], 1.2, Dash::dashed};
    p.curve(x, floats(s.weighted[j]), pen);
    legend.push_back({general_text(s.weights[j], 3) + " \u00b1 " + general_text(s.sigma[j], 2) + " \u00d7 " +
                          s.standards[j],
                      pen});
  }
  const Pen data{kBlack, 1.4};
  const Pen fit{kVermillion, 1.6};
  p.curve(x, floats(s.data), data);
  p.curve(x, floats(s.fit), fit);
  // Put at the front, so the legend starts with the spectrum and fit although they are drawn last.
  legend.insert(legend.begin(), {{"spectrum", data}, {"fit", fit}});
  p.legend(legend);
  p.axes(x_title(s), s.energy ? "normalised \u03bc" : "k\u207f \u03c7(k)", "(a) The spectrum, its fit and the standards as weighted");
}

void residual_panel(cairo_t* cr, const Layout& l, const LcfSpectrum& s) {
  // Joining with 0 keeps the zero line inside the panel even when the residual has one sign
  // throughout.
  std::optional<Range> y = joined(finite_range(floats(s.residual)), Range{0, 0});
  Panel p(cr, l.frames[1], linear_axis(s.axis.front(), s.axis.back()), padded(y), l.scale);
  p.horizontal(0, Pen{kGrey, 0.8});
  p.curve(floats(s.axis), floats(s.residual), Pen{kBlack, 1.2});
  p.axes(x_title(s), "spectrum \u2212 fit", "(b) Residual, R-factor " + general_text(s.r_factor, 3));
}

}  // namespace

std::string render_lcf_figure(const LcfSpectrum& s, const FigureOptions& options) {
  return render_figure(options, [&](cairo_t* cr, FigureSize size) {
    const Layout l = grid_layout(size, kPanels, kColumns);
    title_line(cr, l, s.title);
    in_group(cr, [&] { fit_panel(cr, l, s); });
    in_group(cr, [&] { residual_panel(cr, l, s); });
  });
}

}  // namespace chiextract::figures
