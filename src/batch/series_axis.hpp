#pragma once
// What a results file's report page draws its series against (its time,
// or the spectrum number), and its heat maps: shared by the page's
// sections of the reductions and of the components.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "batch/report_figures.hpp"
#include "batch/report_page.hpp"
#include "io/fields.hpp"

namespace chiextract::batch {

// A number for the page's JSON: its 6 significant digits, null when not finite.
std::string json_number(float v);

// What the series' figures run against: the source's time (less its first
// value, which the title gives) when the file has one that rises through
// the series; else the spectrum number, from 0 as the rows.
struct SeriesAxis {
  std::size_t spectra = 0;
  std::vector<double> time;  // per spectrum; empty: against the spectrum number
  std::string title = std::string(kSpectrumNumber);
  const char* why_not_time = nullptr;  // why a time the file has is not used

  float at(std::size_t i) const { return time.empty() ? static_cast<float>(i) : static_cast<float>(time[i]); }
  double first() const { return time.empty() ? 0 : time.front(); }
  double last() const { return time.empty() ? static_cast<double>(spectra) - 1 : time.back(); }
  // The label a quarter `q` (0 to 4) of the way down the rows.
  std::string row_label(int q) const {
    if (time.empty()) return std::to_string(std::lround(static_cast<double>(q) * static_cast<double>(spectra) / 4));
    const auto j = static_cast<std::size_t>(std::lround(q * static_cast<double>(spectra - 1) / 4));
    return detail::general_text(time[j], 4);
  }
};

// The axis of a series of `spectra` whose time (one value per spectrum,
// or none) is `time`; `why_not_time` says why a time it has is not used.
SeriesAxis series_axis(const std::vector<double>& time, std::size_t spectra);

// The canvas of one heat map and its numbers, scaled to 0..250 over the
// range of the values (symmetric about 0 for a signed signal).
template <class Out>
void heat_map_figure(Out& page, const std::string& title, const std::vector<float>& map,
                     std::size_t cols, const std::vector<float>& axis, const char* x_label,
                     const SeriesAxis& rows_axis, bool diverging) {
  float lo = std::numeric_limits<float>::max(), hi = -lo;
  for (const float v : map)
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  if (diverging) hi = std::max(std::fabs(lo), std::fabs(hi)), lo = -hi;
  const std::size_t rows = cols > 0 ? map.size() / cols : 0;
  page << "<figure class=\"heat\"><figcaption>" << html(title) << " <span class=\"note\">(color "
       << json_number(lo) << " to " << json_number(hi) << ")</span></figcaption>";
  if (rows == 0 || !(hi > lo)) {
    page << "<p class=\"none\">no values</p></figure>\n";
    return;
  }
  page << "<canvas class=\"map\" width=\"560\" height=\"330\" data-map='{\"rows\":" << rows
       << ",\"cols\":" << cols << ",\"div\":" << (diverging ? "true" : "false") << ",\"xl\":\""
       << x_label << "\",\"yl\":\"" << (rows_axis.time.empty() ? "spectrum" : rows_axis.title) << "\",\"yv\":[";
  for (int q = 0; q <= 4; ++q) page << (q ? ",\"" : "\"") << rows_axis.row_label(q) << '"';
  page << "],\"x\":[";
  for (std::size_t c = 0; c < axis.size() && c < cols; ++c) page << (c ? "," : "") << json_number(axis[c]);
  page << "],\"v\":[";
  for (std::size_t i = 0; i < map.size(); ++i) {
    const int q = std::isfinite(map[i]) ? static_cast<int>(std::lround((map[i] - lo) / (hi - lo) * 250)) : -1;
    page << (i ? "," : "") << std::to_string(q);
  }
  page << "]}'></canvas></figure>\n";
}

}  // namespace chiextract::batch
