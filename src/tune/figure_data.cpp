/*
 * Turns a finished reduction into the one JSON object the page draws from. figure_data gathers the
 * plotted curves once and hands the same set to a builder for each panel, which adds what the
 * curves do not hold straight from the reduction. The reduction is only read. A value that may not
 * exist is left out as a key, not written as null, so a reader has to test for the key.
 */
#include "tune/figure_data.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "figures/panel_data.hpp"

namespace chiextract::tune {

namespace {

// Starting from Json::array() makes an empty span come out as [], where a default Json would be
// null.
Json floats(std::span<const float> values) {
  Json a = Json::array();
  for (const float v : values) a.push_back(v);
  return a;
}

Json absorption(const chiextract::Reduction& r, const figures::Curves& c) {
  return Json{{"k", floats(c.spectrum_k)},
              {"mu", floats(c.spectrum_mu)},
              {"bk", floats(r.k)},
              {"background", floats(r.background)},
              {"range", {r.kmin, r.kmax}}};
}

Json weighted(const chiextract::Reduction& r, const figures::Curves& c) {
  Json w{{"k", floats(c.weighted.k)},
         {"chikw", floats(c.weighted.value)},
         {"rows", r.k_grid.size()},
         {"window_k", floats(c.window_k)},
         {"window", floats(c.window)},
         {"corners", floats(r.window)},
         {"kpower", r.parameters.KPOWER}};
  // The key exists only when gather set the optional.
  if (c.weighted.zeros_from) w["zeros_from"] = *c.weighted.zeros_from;
  return w;
}

Json transform(const chiextract::Reduction& r, const figures::Curves& c) {
  Json t{{"r", floats(r.r)}, {"mod", floats(r.ft_mod)}, {"re", floats(r.ft_re)}};
  // HR, HM and HN go in together or not at all; the test of hm_at also covers its dereference
  // below.
  if (!c.measures || !c.measures->hm_at) return t;
  const figures::MeasureMarks& m = *c.measures;
  t["HR"] = {{"value", m.HR}, {"from", m.hr_from}, {"to", m.hr_to}};
  t["HM"] = {{"value", m.HM}, {"at", *m.hm_at}, {"from", m.hm_from}, {"to", m.hm_to}};
  t["HN"] = {{"value", m.HN}, {"from", m.hn_from}, {"to", m.hn_to}};
  return t;
}

Json passes(const chiextract::Reduction& r, const figures::Curves& c) {
  Json transformed = Json::array();
  for (const chiextract::Pass& p : r.passes) transformed.push_back(p.transformed);
  return Json{{"S", floats(c.pass_S)}, {"B", floats(c.pass_B)}, {"DLIM", floats(c.pass_DLIM)},
              {"transformed", transformed}};
}

// The last measures line as the console shows it (without the log's
// leading blank); "" when no fit reached the transform.
std::string measures_line(const chiextract::Reduction& r) {
  const std::vector<std::string_view> lines = r.log_lines();
  // Searching from the end finds the latest fit's line first. The match includes the leading blank
  // that substr(1) drops, so " HR=1" gives "HR=1".
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->starts_with(" HR=")) return std::string(line->substr(1));
  return "";
}

}  // namespace

Json figure_data(const chiextract::Reduction& r, const chiextract::Spectrum& spectrum) {
  const figures::Curves c = figures::gather(r, &spectrum);
  return Json{{"ok", true},
              {"searched", r.searched},
              {"S", r.S},
              {"fits", r.passes.size()},
              {"measures", measures_line(r)},
              {"console", r.console()},
              {"warnings", r.warnings},
              {"absorption", absorption(r, c)},
              {"weighted", weighted(r, c)},
              {"transform", transform(r, c)},
              {"passes", passes(r, c)}};
}

}  // namespace chiextract::tune
