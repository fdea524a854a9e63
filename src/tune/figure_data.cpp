/*
 * Gathers one finished reduction and its spectrum into a single JSON object for the page.
 * figure_data calls one helper for each figure, and each helper reads the reduction without
 * changing it and returns an object of its own, so the order of the calls does not matter. Table
 * columns are copied as they stand; only the k values of the absorption figure, the window's k
 * grid and its weights are worked out here. The measures shown beside the transform come from the
 * last pass that reached it, which need not be the last pass.
 */
#include "tune/figure_data.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "fourier/measures.hpp"

namespace chiextract::tune {

namespace {

// The rows of FT.DAT (from 0, R = row x pi/128) the measures are taken
// over; HN's lie beyond the table's last row, so its R are given.
constexpr int kLowRLastRow = detail::kLowRSpan.last - 1;
// The spans count rows from 1 with both ends included, hence the - 1: a span starting at 10 starts
// here at row 9, where R = 9 x pi/128.
constexpr int kPeakFirstRow = detail::kPeakSpan.first - 1, kPeakLastRow = detail::kPeakSpan.last - 1;
constexpr auto kFloorFrom = static_cast<float>(detail::kFloorSpan.r_from);
constexpr auto kFloorTo = static_cast<float>(detail::kFloorSpan.r_to);

Json floats(std::span<const float> values) {
  Json a = Json::array();
  for (const float v : values) a.push_back(v);
  return a;
}

// The pointer leads into r.passes, so it holds only while r lives unchanged; it is null when no
// pass was transformed.
const chiextract::Pass* last_measures(const chiextract::Reduction& r) {
  for (auto p = r.passes.rbegin(); p != r.passes.rend(); ++p)
    if (p->transformed) return &*p;
  return nullptr;
}

Json absorption(const chiextract::Reduction& r, const chiextract::Spectrum& spectrum) {
  const bool energy = r.parameters.X2 > kScaleLimit;
  Json k = Json::array(), mu = Json::array();
  for (std::size_t i = 0; i < std::min(spectrum.x.size(), spectrum.mu.size()); ++i) {
    const float x = spectrum.x[i];
    // Written as a negated test so that a NaN is dropped along with the negative x. Skipping both
    // values together keeps k and mu the same length.
    if (!(x >= 0.0f)) continue;
    // On the energy scale x = 100 gives k = 0.51239 x 10 = 5.1239; otherwise x is k already.
    k.push_back(energy ? kKPerSqrtEV * std::sqrt(x) : x);
    mu.push_back(spectrum.mu[i]);
  }
  return Json{{"k", k},
              {"mu", mu},
              {"bk", floats(r.k)},
              {"background", floats(r.background)},
              {"range", {r.kmin, r.kmax}}};
}

Json weighted(const chiextract::Reduction& r) {
  const std::array<float, chiextract::kGridPoints> w = chiextract::window_weights(r.window);
  Json window_k = Json::array();
  for (int i = 0; i < chiextract::kGridPoints; ++i)
    window_k.push_back(static_cast<float>(i) * chiextract::kGridStep);
  return Json{{"k", floats(r.k_grid)},
              {"chikw", floats(r.chikw)},
              {"window_k", window_k},
              {"window", floats(w)},
              {"corners", floats(r.window)},
              {"kpower", r.parameters.KPOWER}};
}

// HR, HM and HN are left out altogether when no pass was transformed or the table ends before
// kPeakLastRow, so a reader must test for the keys. The size test also keeps the row lookups below
// within r.r.
Json transform(const chiextract::Reduction& r) {
  Json t{{"r", floats(r.r)}, {"mod", floats(r.ft_mod)}, {"re", floats(r.ft_re)}};
  const chiextract::Pass* m = last_measures(r);
  if (m == nullptr || r.r.size() <= static_cast<std::size_t>(kPeakLastRow)) return t;
  const auto row = static_cast<std::size_t>(detail::peak_row(r.ft_mod));
  t["HR"] = {{"value", m->HR}, {"from", r.r[0]}, {"to", r.r[kLowRLastRow]}};
  t["HM"] = {{"value", m->HM}, {"at", r.r[row]}, {"from", r.r[kPeakFirstRow]},
             {"to", r.r[kPeakLastRow]}};
  t["HN"] = {{"value", m->HN}, {"from", kFloorFrom}, {"to", kFloorTo}};
  return t;
}

// Parallel arrays with one element a pass, in the order of the fits: element i of each belongs to
// pass i, transformed or not.
Json passes(const chiextract::Reduction& r) {
  Json L = Json::array(), J = Json::array(), S = Json::array(), B = Json::array(),
       DLIM = Json::array(), transformed = Json::array();
  for (const chiextract::Pass& p : r.passes) {
    L.push_back(p.L);
    J.push_back(p.J);
    S.push_back(p.S);
    B.push_back(p.B);
    DLIM.push_back(p.DLIM);
    transformed.push_back(p.transformed);
  }
  return Json{{"L", L}, {"J", J}, {"S", S}, {"B", B}, {"DLIM", DLIM},
              {"transformed", transformed}};
}

// The last measures line as the console shows it (without the log's
// leading blank); "" when no fit reached the transform.
std::string measures_line(const chiextract::Reduction& r) {
  // Searched from the end, so an earlier measures line is passed over: " HR=1" comes back as
  // "HR=1".
  const std::vector<std::string_view> lines = r.log_lines();
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->starts_with(" HR=")) return std::string(line->substr(1));
  return "";
}

}  // namespace

Json figure_data(const chiextract::Reduction& r, const chiextract::Spectrum& spectrum) {
  return Json{{"ok", true},
              {"searched", r.searched},
              {"S", r.S},
              {"fits", r.passes.size()},
              {"measures", measures_line(r)},
              {"console", r.console()},
              {"warnings", r.warnings},
              {"absorption", absorption(r, spectrum)},
              {"weighted", weighted(r)},
              {"transform", transform(r)},
              {"passes", passes(r)}};
}

}  // namespace chiextract::tune
