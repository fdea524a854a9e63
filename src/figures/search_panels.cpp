#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "figures/run_panels.hpp"
#include "figures/run_texts.hpp"

namespace chiextract::figures {

using chiextract::Reduction;

namespace {

constexpr double kDecadeLabelWidth = 2.6;  // fonts: "J=6" and a gap
constexpr double kEdgeInset = 0.4;    // fonts: markers of unprinted values, below the top edge

// A fit-number axis from 0.5 to n + 0.5: integer ticks only.
Axis count_axis(std::size_t n) {
  Axis a = fixed_axis(0.5, static_cast<double>(n) + 0.5);
  if (a.step < 1) {
    a.step = 1;
    a.ticks.clear();
    for (std::size_t t = 1; t <= n; ++t) a.ticks.push_back(static_cast<double>(t));
  }
  return a;
}

// The values the log could not print (asterisks) are shown as triangles on
// the frame's top edge, filled for the fits that reached the transform.
void unprinted_marks(Panel& p, const Reduction& run, std::span<const float> number,
                     std::span<const float> v, Pen pen, double font) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    pen.filled = run.passes[i].transformed;
    if (std::isnan(v[i])) p.mark_at_height(number[i], p.frame().y + kEdgeInset * font, pen);
  }
}

// Where the search goes to a finer step: a faint line before the first fit
// of each decade J after the first, with J written beside it at the bottom
// where there is room for it.
void decade_lines(Panel& p, const Reduction& run, std::span<const float> number, double font) {
  const Pen line{kLightGrey, 1.0};
  const double bottom = p.frame().y + p.frame().h - kEdgeInset * font;
  double free_from = p.frame().x;  // device x where the next label may start
  for (std::size_t i = 1; i < run.passes.size(); ++i) {
    if (run.passes[i].J == run.passes[i - 1].J || run.passes[i].J <= 0) continue;
    const double x = number[i] - 0.5;
    p.vertical(x, line);
    if (p.px(x) < free_from) continue;
    p.label_at_height(x, bottom, "J=" + std::to_string(run.passes[i].J), -0.1, 1, kGrey);
    free_from = p.px(x) + kDecadeLabelWidth * font;
  }
}

// Filled markers for the fits that reached the transform, open ones for the others.
void pass_marks(Panel& p, const Reduction& run, std::span<const float> number,
                std::span<const float> v, Pen pen) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    pen.filled = run.passes[i].transformed;
    p.mark(number[i], v[i], pen);
  }
}

}  // namespace

void smoothing_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                     const Curves& c) {
  std::optional<Range> y;
  for (const float s : c.pass_S)
    if (s > 0) y = joined(y, Range{s, s});
  if (run.S > 0) y = joined(y, Range{run.S, run.S});
  Panel p(cr, l.frames[at], count_axis(c.pass_number.size()),
          y ? log_axis(y->lo, y->hi) : log_axis(0, 0), l.scale);
  const Pen line{kBlack, 1.0};
  const Pen marks{kBlack, 0, Dash::solid, Mark::circle};
  const Pen final_s{kVermillion, 1.8, Dash::dashed};
  const Pen unprinted{kGrey, 0, Dash::solid, Mark::triangle, false};
  decade_lines(p, run, c.pass_number, l.scale.font);
  p.horizontal(run.S, final_s);
  p.curve(c.pass_number, c.pass_S, line);
  pass_marks(p, run, c.pass_number, c.pass_S, marks);
  unprinted_marks(p, run, c.pass_number, c.pass_S, unprinted, l.scale.font);
  std::vector<LegendEntry> legend = {
      {"S, transformed fit", marks},
      {"S, rough fit (not transformed)", Pen{kBlack, 0, Dash::solid, Mark::circle, false}},
      {"final " + s_text(run.S), final_s}};
  if (std::any_of(c.pass_S.begin(), c.pass_S.end(), [](float v) { return std::isnan(v); }))
    legend.push_back({"S \u2265 1, not printed in the log", unprinted});
  p.legend(legend);
  p.axes("fit number", "smoothing parameter S", "(e) Search: S per fit");
}

void roughness_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                     const Curves& c) {
  const std::optional<Range> y =
      joined(joined(finite_range(c.pass_B), finite_range(c.pass_DLIM)), Range{0, 0});
  Panel p(cr, l.frames[at], count_axis(c.pass_number.size()), padded_axis(y, true), l.scale);
  const Pen b{kBlack, 1.0};
  const Pen b_marks{kBlack, 0, Dash::solid, Mark::circle};
  const Pen dlim{kBlue, 1.8, Dash::dashed, Mark::none};
  const Pen unprinted{kGrey, 0, Dash::solid, Mark::triangle, false};
  decade_lines(p, run, c.pass_number, l.scale.font);
  p.curve(c.pass_number, c.pass_DLIM, dlim);
  p.curve(c.pass_number, c.pass_B, b);
  pass_marks(p, run, c.pass_number, c.pass_B, b_marks);
  unprinted_marks(p, run, c.pass_number, c.pass_B, unprinted, l.scale.font);
  const bool dlim_printed =
      std::any_of(c.pass_DLIM.begin(), c.pass_DLIM.end(), [](float v) { return !std::isnan(v); });
  std::vector<LegendEntry> legend = {
      {"B, roughness of the background", b_marks},
      {dlim_printed ? "0.02\u00b7D, the roughness limit"
                    : "0.02\u00b7D \u2265 10 (not printed in the log): above the frame",
       dlim}};
  if (std::any_of(c.pass_B.begin(), c.pass_B.end(), [](float v) { return std::isnan(v); }))
    legend.push_back({"B \u2265 10, not printed in the log", unprinted});
  p.legend(legend);
  p.axes("fit number", "roughness", "(f) Search: B against 0.02\u00b7D per fit");
}

}  // namespace chiextract::figures
