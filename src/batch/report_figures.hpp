#pragma once
// The trend figure of both report pages: inline SVG of a value against the
// spectrum number (or a series' time), flagged points marked, a long series
// drawn as a band.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/report_page.hpp"

namespace chiextract::batch {

// The trend figures, in CSS pixels.
inline constexpr double kTrendWidth = 460, kTrendHeight = 170;
inline constexpr double kTrendLeft = 58, kTrendRight = 22, kTrendTop = 22, kTrendBottom = 28;
inline constexpr std::size_t kMaxTrendDots = 600;  // more points are drawn as a band per pixel column
inline constexpr int kTicks = 3;  // an axis cut into about this many steps (figures::nice_step)

// Round tick positions inside [lo, hi], placed as the figures' axes place
// theirs (figures::fixed_axis).
std::vector<double> ticks(double lo, double hi);

// A tick's or a value's label; `log`: v is the log10 of the value.
std::string tick_label(double v, bool log);
// The label of a tick of an axis: on a log axis its value to 3 significant
// digits (ticks fall between the powers of ten, 10^-3.5 = 0.000316...,
// whose 6 digits the figure's margin does not hold).
std::string axis_label(double v, bool log);

inline constexpr std::string_view kSpectrumNumber = "spectrum number";

// One figure over the series: a value against the spectrum number.
struct TrendSeries {
  const char* title;
  std::vector<std::pair<float, float>> points;  // spectrum number (from 1), value
  std::vector<bool> flagged;
  bool log = false;  // values are log10 of the figure
};

// One trend figure: the values against the spectrum number, flagged points
// marked; a long series as the range of values in each pixel column.
// The abscissae run from `first` to `last`; `x_title` names them (a series'
// time in place of the spectrum number).
template <class Out>
void trend_figure(Out& page, const TrendSeries& s, double last, double first = 1,
                  std::string_view x_title = kSpectrumNumber) {
  const double pw = kTrendWidth - kTrendLeft - kTrendRight;
  const double ph = kTrendHeight - kTrendTop - kTrendBottom;
  page << "<figure class=\"trend\"><svg width=\"" << num(kTrendWidth, 0) << "\" height=\""
       << num(kTrendHeight, 0) << "\" role=\"img\" aria-label=\"" << s.title << "\">"
       << "<text x=\"" << num(kTrendLeft, 0) << "\" y=\"14\" class=\"ttl\">" << s.title
       << (s.log ? " (log scale)" : "") << "</text>";
  double lo = 0, hi = 1;
  if (!s.points.empty()) {
    lo = hi = s.points.front().second;
    for (const auto& [x, y] : s.points) {
      lo = std::min(lo, static_cast<double>(y));
      hi = std::max(hi, static_cast<double>(y));
    }
    if (hi == lo) {
      lo -= 0.5 * (std::fabs(lo) > 0 ? std::fabs(lo) : 1.0);
      hi += 0.5 * (std::fabs(hi) > 0 ? std::fabs(hi) : 1.0);
    }
    const double pad = (hi - lo) * 0.05;
    lo -= pad;
    hi += pad;
  }
  const double x_hi = std::max(first + 1, last);
  const auto px = [&](double x) { return kTrendLeft + (x - first) / (x_hi - first) * pw; };
  const auto py = [&](double y) { return kTrendTop + (hi - y) / (hi - lo) * ph; };
  page << "<rect x=\"" << num(kTrendLeft) << "\" y=\"" << num(kTrendTop) << "\" width=\""
       << num(pw) << "\" height=\"" << num(ph) << "\" class=\"frame\"/>";
  for (const double t : ticks(lo, hi))
    page << "<line x1=\"" << num(kTrendLeft - 4) << "\" x2=\"" << num(kTrendLeft) << "\" y1=\""
         << num(py(t)) << "\" y2=\"" << num(py(t)) << "\" class=\"tick\"/><text x=\""
         << num(kTrendLeft - 6) << "\" y=\"" << num(py(t) + 4) << "\" class=\"yl\">"
         << axis_label(t, s.log) << "</text>";
  for (const double t : ticks(first, x_hi))
    page << "<line y1=\"" << num(kTrendTop + ph) << "\" y2=\"" << num(kTrendTop + ph + 4)
         << "\" x1=\"" << num(px(t)) << "\" x2=\"" << num(px(t)) << "\" class=\"tick\"/><text y=\""
         << num(kTrendTop + ph + 16) << "\" x=\"" << num(px(t)) << "\" class=\"xl\">"
         << tick_label(t, false) << "</text>";
  if (s.points.size() <= kMaxTrendDots) {
    page << "<polyline class=\"line\" points=\"";
    for (const auto& [x, y] : s.points) page << num(px(x)) << ',' << num(py(y)) << ' ';
    page << "\"/>";
    for (std::size_t i = 0; i < s.points.size(); ++i)
      page << "<circle cx=\"" << num(px(s.points[i].first)) << "\" cy=\""
           << num(py(s.points[i].second)) << "\" r=\"" << (s.flagged[i] ? "3.2" : "2.2")
           << "\" class=\"" << (s.flagged[i] ? "dot flag" : "dot") << "\"><title>"
           << (x_title == kSpectrumNumber ? "#" + num(s.points[i].first, 0)
                                          : "time " + tick_label(s.points[i].first, false))
           << ": " << tick_label(s.points[i].second, s.log)
           << "</title></circle>";
  } else {
    // The lowest and highest value of each pixel column.
    std::vector<std::pair<double, double>> band(static_cast<std::size_t>(pw) + 1, {1e300, -1e300});
    for (const auto& [x, y] : s.points) {
      auto& b = band[static_cast<std::size_t>(px(x) - kTrendLeft)];
      b = {std::min(b.first, static_cast<double>(y)), std::max(b.second, static_cast<double>(y))};
    }
    page << "<path class=\"band\" d=\"";
    for (std::size_t c = 0; c < band.size(); ++c)
      if (band[c].first <= band[c].second)
        page << 'M' << num(kTrendLeft + static_cast<double>(c) + 0.5) << ' '
             << num(py(band[c].second) - 0.5) << 'V' << num(py(band[c].first) + 0.5);
    page << "\"/>";
    // The flagged points over the band, when they are few enough to be told apart.
    if (static_cast<std::size_t>(std::count(s.flagged.begin(), s.flagged.end(), true)) <= kMaxTrendDots)
      for (std::size_t i = 0; i < s.points.size(); ++i)
        if (s.flagged[i])
          page << "<circle cx=\"" << num(px(s.points[i].first)) << "\" cy=\"" << num(py(s.points[i].second))
               << "\" r=\"3.2\" class=\"dot flag\"/>";
  }
  page << "<text x=\"" << num(kTrendLeft + pw) << "\" y=\"" << num(kTrendHeight - 1)
       << "\" class=\"xt\">" << x_title << "</text></svg></figure>\n";
}

}  // namespace chiextract::batch
