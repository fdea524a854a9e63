#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "figures/figures.hpp"
#include "figures/run_panels.hpp"
#include "figures/run_texts.hpp"

namespace chiextract::figures {

using chiextract::Pass;
using chiextract::Reduction;
using chiextract::Spectrum;

namespace {

constexpr double kRAxisEnd = 10.0;
constexpr int kKTicks = 8;  // k axes: steps of 2 1/A for the usual ranges

// The k axis shared by the three k panels: from 0 to the end of the
// analysis range or of the window, whichever is further; the spectrum may
// go on beyond it.
Axis k_axis(const Reduction& run) {
  std::optional<Range> r = Range{0, 0};
  r = joined(r, finite_range(std::array{run.kmax, run.window[3]}));
  r = joined(r, finite_range(run.k_grid));
  r = joined(r, finite_range(run.k));
  return linear_axis(0, r->hi, kKTicks);
}

}  // namespace

Axis padded_axis(std::optional<Range> r, bool from_zero) {
  if (!r) return linear_axis(0, 1);
  const double room = 0.05 * (r->hi - r->lo);
  return linear_axis(from_zero && r->lo >= 0 ? r->lo : r->lo - room, r->hi + room);
}

void absorption_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                      const Curves& c, bool have_spectrum) {
  // The vertical range follows the analysis range, where the background is
  // judged; the edge's white line may run off the top.
  std::optional<Range> y = finite_range(run.background);
  for (std::size_t i = 0; i < c.spectrum_k.size(); ++i)
    if (c.spectrum_k[i] >= run.kmin && c.spectrum_k[i] <= run.kmax)
      y = joined(y, finite_range(std::span(&c.spectrum_mu[i], 1)));
  Panel p(cr, l.frames[at], k_axis(run), padded_axis(y), l.scale);
  p.band(run.kmin, run.kmax, Colour{0.94, 0.94, 0.94});
  const Pen data{kBlack, 1.0};
  const Pen background{kVermillion, 2.2, Dash::dashed};
  const Pen limits{kBlue, 1.0, Dash::dotted};
  p.vertical(run.kmin, limits);
  p.vertical(run.kmax, limits);
  p.curve(c.spectrum_k, c.spectrum_mu, data);
  p.curve(run.k, run.background, background);
  std::vector<LegendEntry> legend;
  if (have_spectrum) legend.push_back({"absorption \u03bc (spectrum)", data});
  legend.push_back({"background (BGR.DAT)", background});
  legend.push_back({"analysis range", limits});
  p.legend(legend);
  p.axes("k (\u00c5\u207b\u00b9)", have_spectrum ? "absorption \u03bc" : "background",
         have_spectrum ? "(a) Absorption and fitted background"
                       : "(a) Fitted background (no spectrum)");
}

void chi_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run) {
  Panel p(cr, l.frames[at], k_axis(run), padded_axis(joined(finite_range(run.chi), Range{0, 0})),
          l.scale);
  p.horizontal(0, Pen{kGrey, 0.8});
  p.curve(run.k, run.chi, Pen{kBlack, 1.4});
  p.axes("k (\u00c5\u207b\u00b9)", "\u03c7(k)", "(b) \u03c7(k) (CHI.DAT)");
}

void weighted_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                    const Curves& c) {
  // Room above the curve for the legend: the curve runs over the whole
  // window, so no corner of the panel is free of it.
  constexpr double kLegendRoom = 1.7;
  const WeightedCurve& w = c.weighted;
  const std::optional<Range> r = finite_range(w.value);
  const double largest = r ? std::max(std::fabs(r->lo), std::fabs(r->hi)) : 0.0;
  const double amplitude = largest > 0 ? largest : 1.0;
  std::vector<float> outline(c.window.size());
  for (std::size_t i = 0; i < outline.size(); ++i)
    outline[i] = static_cast<float>(c.window[i] * amplitude);
  Panel p(cr, l.frames[at], k_axis(run), padded_axis(Range{-amplitude, kLegendRoom * amplitude}),
          l.scale);
  const Pen curve{kBlack, 1.4};
  const Pen window{kBlue, 1.8, Dash::dashed};
  p.horizontal(0, Pen{kGrey, 0.8});
  p.curve(c.window_k, outline, window);
  p.curve(w.k, w.value, curve);
  const std::optional<int> power = header_power(run.window_header);
  const std::string unit = power && *power != 0 ? " (\u00c5" + superscript(-*power) + ")" : "";
  const std::string weighted = weight_text(power) + "\u03c7(k) \u00d7 window";
  const bool extended = w.k.size() > run.k_grid.size();
  std::vector<LegendEntry> legend = {
      {weighted + (extended ? " (CHIKN.DAT, then CHI.DAT)" : " (CHIKN.DAT)"), curve},
      {"window, scaled to the curve", window}};
  // Past the analysis range the transform takes chi as 0: the window runs
  // on over zeros, and the line says where the analysis range ends.
  if (w.zeros_from) {
    const Pen end{kVermillion, 1.4, Dash::dotted};
    p.vertical(*w.zeros_from, end);
    legend.push_back({"end of the analysis range (0 beyond)", end});
  }
  p.legend(legend);
  p.axes("k (\u00c5\u207b\u00b9)", weighted + unit, "(c) Weighted, windowed \u03c7(k)");
}

void transform_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                     const Curves& c) {
  const std::optional<MeasureMarks>& m = c.measures;
  std::optional<Range> y = joined(finite_range(run.ft_mod), finite_range(run.ft_re));
  if (m) y = joined(y, finite_range(std::array{m->HR, m->HM, m->HN}));
  Panel p(cr, l.frames[at], fixed_axis(0, kRAxisEnd), padded_axis(joined(y, Range{0, 0})),
          l.scale);
  const Pen real{kGrey, 0.9};
  const Pen modulus{kBlack, 1.8};
  const Pen hr{kVermillion, 3.2};
  const Pen hm{kVermillion, 1.0, Dash::solid, Mark::triangle, true};
  const Pen hn{kBlue, 3.2};
  p.horizontal(0, Pen{kLightGrey, 0.8});
  p.curve(run.r, run.ft_re, real);
  p.curve(run.r, run.ft_mod, modulus);
  std::vector<LegendEntry> legend = {{"|FT| (FT.DAT)", modulus}, {"Re FT", real}};
  if (m) {
    // HM at the R of the row it was taken from.
    p.segment(m->hr_from, m->HR, m->hr_to, m->HR, hr);
    p.segment(m->hn_from, m->HN, m->hn_to, m->HN, hn);
    if (m->hm_at) {
      p.mark(*m->hm_at, m->HM, hm);
      p.label(*m->hm_at + 0.15, m->HM, "HM", 0, 0.5, kVermillion);
    }
    p.label((m->hr_from + m->hr_to) / 2, m->HR, "HR", 0.3, 1.4, kVermillion);
    p.label((m->hn_from + m->hn_to) / 2, m->HN, "HN", 0.5, 1.4, kBlue);
    legend.push_back({"HR = " + measure_text(m->HR) + " (0\u20130.49 \u00c5)", hr});
    legend.push_back({"HM = " + measure_text(m->HM) + " (0.96\u20134.98 \u00c5)",
                      Pen{kVermillion, 0, Dash::solid, Mark::triangle}});
    legend.push_back({"HN = " + measure_text(m->HN) + " (9\u201310 \u00c5)", hn});
  }
  p.legend(legend);
  const std::optional<int> power = header_power(run.window_header);
  const std::string unit = power ? " (\u00c5" + superscript(-(*power + 1)) + ")" : "";
  p.axes("R (\u00c5)", "|FT|" + unit, "(d) Fourier transform");
}

}  // namespace chiextract::figures
