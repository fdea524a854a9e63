#include "figures/figures.hpp"

#include "figures/canvas.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "driver/chi_formula.hpp"
#include "fourier/window.hpp"
#include "io/format.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"
#include "prep/resample.hpp"

namespace chiextract::figures {

using detail::fixed_field;
using detail::kChiDifference;
using detail::kChiNormalised;
using detail::kSignalPoints;
using detail::kTransformPoints;
using detail::resample_from_energy;
using detail::resample_from_k;
using detail::weight_and_window;
using detail::write_text;

using chiextract::Pass;
using chiextract::Reduction;
using chiextract::Spectrum;
using chiextract::Variant;
using chiextract::kGridStep;

namespace {

constexpr float kScaleLimit = 25.0f;     // X2 above it: the spectrum's abscissae are energies
constexpr float kKPerSqrtEV = 0.51239f;  // the programs' k = 0.51239 sqrt(E)
// The transform's measures: HR over R = 0 to 0.49 A, HM from 0.96 to
// 4.98 A, HN over 9.0 to 10.0 A (beyond FT.DAT's last row, 7.95 A).
constexpr double kLowREnd = 0.49, kPeakFrom = 0.96, kPeakTo = 4.98;
constexpr double kFloorFrom = 9.0, kFloorTo = 10.0;
constexpr double kRAxisEnd = 10.0;
constexpr int kSWidth = 14;  // S printed with 5 decimals in up to this many characters
constexpr int kKTicks = 8;  // k axes: steps of 2 1/A for the usual ranges
// The tables hold 7 significant digits: the right variant matches chi to
// about 1e-6 of its size; a mismatch above this fraction is no match, and
// the other variant must miss by this factor more to tell them apart.
constexpr double kMatchFraction = 1e-3;
constexpr double kTellFactor = 10;

constexpr double kDecadeLabelWidth = 2.6;  // fonts: "J=6" and a gap
constexpr double kEdgeInset = 0.4;    // fonts: markers of unprinted values, below the top edge

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool energy_scale(const Reduction& run) { return run.parameters.X2 > kScaleLimit; }

// k^KPOWER as the window header names it ("PWR = 2"); empty if it does not.
std::optional<int> header_power(const std::string& header) {
  const std::size_t at = header.rfind("PWR =");
  if (at == std::string::npos) return std::nullopt;
  const char* start = header.c_str() + at + 5;
  char* end = nullptr;
  const long v = std::strtol(start, &end, 10);
  if (end == start || v < -99 || v > 99) return std::nullopt;
  return static_cast<int>(v);
}

// The weight's text before chi: "k²·", "k·", nothing for k^0, "kⁿ·" when the
// header does not say.
std::string weight_text(std::optional<int> power) {
  if (!power) return "k\u207f\u00b7";
  if (*power == 0) return "";
  return (*power == 1 ? std::string("k") : "k" + superscript(*power)) + "\u00b7";
}

// The last pass that reached the transform: the last measures line.
const Pass* last_measures(const Reduction& run) {
  for (auto p = run.passes.rbegin(); p != run.passes.rend(); ++p)
    if (p->transformed) return &*p;
  return nullptr;
}

std::string measure_text(float v) {
  std::string s = fixed_field(v, 7, 3);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

// "S = 0.28769": S as BGR.DAT's header gives it, 5 decimals (with the zero
// before the point); the header has asterisks for 10 and more.
std::string s_text(float s) {
  if (std::isnan(s)) return "S \u2265 10 (not printed)";
  std::string t = fixed_field(s, kSWidth, 5);
  t.erase(0, t.find_first_not_of(' '));
  if (t.starts_with('.')) t.insert(0, "0");
  if (t.starts_with("-.")) t.insert(1, "0");
  return "S = " + t;
}

std::string variant_text(const std::optional<Variant>& v) {
  if (!v) return "variant not told";
  return *v == Variant::difference ? "chiextract: \u03c7 = \u03bc \u2212 background"
                                   : "chiextract_norm: \u03c7 = (\u03bc \u2212 background) / background";
}

// Everything a panel shows, gathered once from the run and the spectrum.
struct Curves {
  std::vector<float> spectrum_k, spectrum_mu;  // the points at k >= 0
  std::vector<float> window;                   // on the k grid, 0 to 1
  std::vector<float> window_k;
  std::vector<float> pass_number, pass_S, pass_B, pass_DLIM;
};

Curves gather(const Reduction& run, const Spectrum* spectrum) {
  Curves c;
  if (spectrum != nullptr) {
    const bool energy = energy_scale(run);
    for (std::size_t i = 0; i < std::min(spectrum->x.size(), spectrum->mu.size()); ++i) {
      const float x = spectrum->x[i];
      if (!(x >= 0.0f)) continue;
      c.spectrum_k.push_back(energy ? kKPerSqrtEV * std::sqrt(x) : x);
      c.spectrum_mu.push_back(spectrum->mu[i]);
    }
  }
  // The window as the programs apply it: weight_and_window on a chi of
  // ones with k^0 gives the window itself at every grid point.
  std::array<float, kSignalPoints> ones;
  ones.fill(1.0f);
  std::array<float, kTransformPoints> work{};
  weight_and_window(1, 0, run.window, ones, work);
  for (int i = 0; i < kSignalPoints; ++i) {
    c.window_k.push_back(static_cast<float>(i) * chiextract::kGridStep);
    c.window.push_back(work[static_cast<std::size_t>(i)]);
  }
  for (std::size_t i = 0; i < run.passes.size(); ++i) {
    const Pass& p = run.passes[i];
    c.pass_number.push_back(static_cast<float>(i + 1));
    c.pass_S.push_back(p.S);
    c.pass_B.push_back(p.B);
    c.pass_DLIM.push_back(p.DLIM);
  }
  return c;
}

// An axis with 5 % room beyond the data on either side; none below 0 for
// data that are never negative.
Axis padded_axis(std::optional<Range> r, bool from_zero = false) {
  if (!r) return linear_axis(0, 1);
  const double room = 0.05 * (r->hi - r->lo);
  return linear_axis(from_zero && r->lo >= 0 ? r->lo : r->lo - room, r->hi + room);
}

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

}  // namespace

WeightedCurve weighted_over_window(const Reduction& run) {
  WeightedCurve w{run.k_grid, run.chikw, std::nullopt};
  const double window_end = run.window[3];
  const std::optional<int> power = header_power(run.window_header);
  if (!(window_end > 0) || w.k.size() != w.value.size()) return w;
  if (window_end > run.kmax + kGridStep / 2) w.zeros_from = run.kmax;
  const double last = w.k.empty() ? -kGridStep : w.k.back();
  if (!power || run.k.empty() || run.chi.size() != run.k.size() ||
      !(window_end > last + kGridStep / 2))
    return w;
  // CHI.DAT's values on their grid points, weighted and windowed as the
  // transform does it.
  std::array<float, kSignalPoints> chi{};
  for (std::size_t i = 0; i < run.chi.size() && i < chi.size(); ++i) chi[i] = run.chi[i];
  const long first = std::lround(run.k[0] / kGridStep);  // the grid point of CHI.DAT's first row
  if (first < 0 || first >= kSignalPoints) return w;
  std::array<float, kTransformPoints> work{};
  weight_and_window(static_cast<int>(first) + 1, *power, run.window, chi, work);  // counted from 1
  for (std::size_t i = w.k.size(); i < work.size(); ++i) {
    const float k = static_cast<float>(i) * kGridStep;
    if (k > window_end + kGridStep / 2) break;
    w.k.push_back(k);
    w.value.push_back(work[i]);
  }
  return w;
}

namespace {

void weighted_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run,
                    const Curves& c) {
  // Room above the curve for the legend: the curve runs over the whole
  // window, so no corner of the panel is free of it.
  constexpr double kLegendRoom = 1.7;
  const WeightedCurve w = weighted_over_window(run);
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

void transform_panel(cairo_t* cr, const Layout& l, std::size_t at, const Reduction& run) {
  const Pass* m = last_measures(run);
  std::optional<Range> y = joined(finite_range(run.ft_mod), finite_range(run.ft_re));
  if (m != nullptr) y = joined(y, finite_range(std::array{m->HR, m->HM, m->HN}));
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
  if (m != nullptr) {
    // HM at the R of the largest modulus over its range.
    std::optional<std::size_t> peak;
    for (std::size_t i = 0; i < std::min(run.r.size(), run.ft_mod.size()); ++i)
      if (run.r[i] >= kPeakFrom && run.r[i] <= kPeakTo && std::isfinite(run.ft_mod[i]) &&
          (!peak || run.ft_mod[i] > run.ft_mod[*peak]))
        peak = i;
    p.segment(0, m->HR, kLowREnd, m->HR, hr);
    p.segment(kFloorFrom, m->HN, kFloorTo, m->HN, hn);
    if (peak) {
      p.mark(run.r[*peak], m->HM, hm);
      p.label(run.r[*peak] + 0.15, m->HM, "HM", 0, 0.5, kVermillion);
    }
    p.label(kLowREnd / 2, m->HR, "HR", 0.3, 1.4, kVermillion);
    p.label((kFloorFrom + kFloorTo) / 2, m->HN, "HN", 0.5, 1.4, kBlue);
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

void draw(cairo_t* cr, const Layout& l, const Reduction& run, const Spectrum* spectrum) {
  const std::optional<Variant> variant =
      run.variant ? run.variant : spectrum ? tell_variant(run, *spectrum) : std::nullopt;
  const Curves c = gather(run, spectrum);
  title_line(cr, l, title_text(run, variant));
  in_group(cr, [&] { absorption_panel(cr, l, 0, run, c, spectrum != nullptr); });
  in_group(cr, [&] { chi_panel(cr, l, 1, run); });
  in_group(cr, [&] { weighted_panel(cr, l, 2, run, c); });
  in_group(cr, [&] { transform_panel(cr, l, 3, run); });
  if (l.frames.size() > 4) {
    in_group(cr, [&] { smoothing_panel(cr, l, 4, run, c); });
    in_group(cr, [&] { roughness_panel(cr, l, 5, run, c); });
  }
}

}  // namespace

std::string_view extension(Format format) {
  switch (format) {
    case Format::svg:
      return "svg";
    case Format::pdf:
      return "pdf";
    case Format::png:
      break;
  }
  return "png";
}

FigureSize figure_size(const FigureOptions& o) {
  const bool pixels = o.format == Format::png;
  return FigureSize{double(o.width > 0 ? o.width : pixels ? kDefaultPixelsWide : kDefaultPointsWide),
                    double(o.height > 0 ? o.height : pixels ? kDefaultPixelsHigh : kDefaultPointsHigh)};
}

// For chiextract_norm chi = (mu - background) / background, for chiextract
// mu - background. The absorption at each analysis point is the spectrum
// resampled as the programs resample it (E = 3.8103 k^2 on the energy
// scale, linear interpolation), and chi is formed from it and BGR.DAT's
// background by both formulas; the one that gives CHI.DAT to within the
// tables' rounding is the run's.
std::optional<Variant> tell_variant(const Reduction& run, const Spectrum& spectrum) {
  const std::size_t n = std::min(spectrum.x.size(), spectrum.mu.size());
  if (n < 2 || run.k.size() != run.chi.size() || run.k.size() != run.background.size())
    return std::nullopt;
  std::array<float, kGridPoints> muk{};
  const auto x = std::span(spectrum.x).first(n);
  const auto mu = std::span(spectrum.mu).first(n);
  if (energy_scale(run))
    resample_from_energy(x, mu, muk);
  else
    resample_from_k(x, mu, muk);
  double size = 0, miss_difference = 0, miss_normalised = 0;
  for (std::size_t j = 0; j < run.k.size(); ++j) {
    const double i = std::round(run.k[j] / chiextract::kGridStep);
    if (!(i >= 0 && i < kGridPoints)) return std::nullopt;
    const float m = muk[static_cast<std::size_t>(i)];
    size += std::fabs(run.chi[j]);
    miss_difference += std::fabs(run.chi[j] - kChiDifference.chi(m, run.background[j]));
    miss_normalised += std::fabs(run.chi[j] - kChiNormalised.chi(m, run.background[j]));
  }
  const double best = std::min(miss_difference, miss_normalised);
  const double other = std::max(miss_difference, miss_normalised);
  if (!(best <= kMatchFraction * size) || !(other > kTellFactor * best)) return std::nullopt;
  return miss_difference < miss_normalised ? Variant::difference : Variant::normalised;
}

std::string title_text(const Reduction& run, const std::optional<Variant>& variant) {
  return trimmed(run.title) + "   \u00b7   " + variant_text(variant) + "   \u00b7   " +
         s_text(run.S) + (run.searched ? ", searched" : ", fixed");
}

std::vector<Box> panel_frames(FigureSize size, bool search_panels) {
  return grid_layout(size, search_panels ? 6 : 4, 2).frames;
}

bool has_search_panels(const Reduction& run) { return run.searched && !run.passes.empty(); }

std::string render_run_figure(const Reduction& run, const Spectrum* spectrum,
                              const FigureOptions& options) {
  return render_figure(options, [&](cairo_t* cr, FigureSize size) {
    draw(cr, grid_layout(size, has_search_panels(run) ? 6 : 4, 2), run, spectrum);
  });
}

void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void draw_run_figure(const Reduction& run, const Spectrum* spectrum, const FigureOptions& options,
                     const std::filesystem::path& out) {
  const std::string bytes = render_run_figure(run, spectrum, options);
  write_text(out.parent_path(), out.filename().string(), bytes);
}

}  // namespace chiextract::figures
