/*
 * Builds the batch's HTML page from counts and points gathered beforehand and from the markers in
 * the run folders. Trends::add takes the rows one by one; write_report gets the gathered Trends by
 * value, may turn its S values into logarithms, and writes the head, the trend figures and the
 * table. Each table row is built in memory on the pool, and a second callback appends it to the
 * page in input order, so the page itself is not written by the row builders. The commit comes
 * after the closing tags.
 */
#include "batch/report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "threads/ordered.hpp"
#include "batch/marker.hpp"
#include "batch/out_files.hpp"
#include "batch/report_figures.hpp"
#include "batch/report_page.hpp"
#include "batch/streamed_file.hpp"
#include "batch/summary.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::batch {

using threads::for_each_ordered;

namespace {

namespace fs = std::filesystem;

// The small figures, in CSS pixels.
constexpr double kThumbPanel = 120, kThumbHeight = 56, kThumbGap = 8;
// The panel's label in thumbnail spells out 0-8 as text, so the two have to change together.
constexpr float kThumbMaxR = 8.0f;  // A: the small figure's R axis
// The whole text must be one finite number: an empty field, "12abc" and "inf" all give nullopt,
// which callers treat as no value.
std::optional<double> value_of(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// One panel of a small figure: the curve scaled to the panel, a zero line
// when the curve crosses zero.
template <class Out>
void thumb_panel(Out& page, double left, const std::vector<float>& x,
                 const std::vector<float>& y, float x_lo, float x_hi, const char* label) {
  // Starting both at 0 keeps zero inside the range. Points beyond x_hi are passed over, so that a
  // part of the curve that is not drawn cannot flatten the part that is. x and y are indexed
  // together here and below and must be equally long.
  float lo = 0, hi = 0;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (x[i] <= x_hi) {
      lo = std::min(lo, y[i]);
      hi = std::max(hi, y[i]);
    }
  // The range is empty only when both ends are still 0; widening it to 0..1 keeps py from dividing
  // by zero.
  if (hi == lo) hi = lo + 1;
  const auto px = [&](float v) { return left + (v - x_lo) / (x_hi - x_lo) * kThumbPanel; };
  // SVG's y grows downwards, hence hi - v: hi lands at 2 and lo at 2 + 42 = 44, one pixel inside
  // the frame, which spans 1 to 45.
  const auto py = [&](float v) { return 2 + (hi - v) / (hi - lo) * (kThumbHeight - 14); };
  page << "<rect x=\"" << num(left) << "\" y=\"1\" width=\"" << num(kThumbPanel) << "\" height=\""
       << num(kThumbHeight - 12) << "\" class=\"frame\"/>";
  if (lo < 0) page << "<path class=\"zero\" d=\"M" << num(left) << ' ' << num(py(0)) << 'h' << num(kThumbPanel) << "\"/>";
  page << "<polyline class=\"line\" points=\"";
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] >= x_lo && x[i] <= x_hi) page << num(px(x[i])) << ',' << num(py(y[i])) << ' ';
  page << "\"/><text x=\"" << num(left + kThumbPanel / 2) << "\" y=\"" << num(kThumbHeight - 1)
       << "\" class=\"xl\">" << label << "</text>";
}

template <class Out>
void thumbnail(Out& page, const Thumbnail& t) {
  // Two panels of 120, the gap of 8 and one pixel at each side for the frame's stroke make 250;
  // the second panel starts at 129 and ends at 249.
  page << "<svg class=\"thumb\" width=\"" << num(2 * kThumbPanel + kThumbGap + 2, 0)
       << "\" height=\"" << num(kThumbHeight, 0) << "\" role=\"img\">";
  thumb_panel(page, 1, t.r, t.ft, 0, kThumbMaxR, "|FT| against R (0-8 &#8491;)");
  // No points give the range 0..1, and a single k is widened by 1, so px never divides by zero for
  // this panel.
  const float k_lo = t.k.empty() ? 0 : t.k.front();
  const float k_hi = t.k.empty() ? 1 : std::max(t.k.back(), k_lo + 1);
  const std::string label = "k<tspan baseline-shift=\"super\" font-size=\"7\">" +
                            std::to_string(t.kpower) + "</tspan>&#967;(k)";
  thumb_panel(page, 1 + kThumbPanel + kThumbGap, t.k, t.chi, k_lo, k_hi, label.c_str());
  page << "</svg>";
}

// Text assembled in memory, written to the page later.
struct HtmlText {
  // Taking the same << as the page lets the thumbnail templates draw into memory on a worker
  // thread.
  std::string text;
  HtmlText& operator<<(std::string_view part) {
    text += part;
    return *this;
  }
  HtmlText& operator<<(char c) {
    text += c;
    return *this;
  }
  HtmlText& operator<<(std::size_t n) {
    text += std::to_string(n);
    return *this;
  }
};

// One row of the table: the row's fields, a small figure (linked to the
// full one when the folder holds it) when `drawn`.
HtmlText table_row(const ReportEntry& e, const Marker& m, const fs::path& base, bool drawn) {
  const Row& row = m.row;
  // Both paths are made absolute first, since lexically_relative gives an empty path when only one
  // of them is. Relative links keep working when the report and its folders are moved together.
  const fs::path folder = fs::absolute(e.dir()).lexically_relative(base);
  const std::string href = url(folder) + "/";
  const std::optional<double> hr = value_of(row.HR), hn = value_of(row.HN);
  // Subtracted as floats, just as Trends::add does it, so the cell and the plotted point agree.
  // Without both figures the cell stays blank.
  const std::string excess =
      hr && hn ? tick_label(static_cast<float>(*hr) - static_cast<float>(*hn), false) : "";
  HtmlText page;
  // The data attributes are what the page's script filters on: status, flags and name.
  page << "<tr class=\"" << (row.status == "ok" ? "" : "refused")
       << (row.flags.empty() ? "" : " flagged") << "\" data-status=\"" << html(row.status)
       << "\" data-flags=\"" << html(row.flags) << "\" data-name=\"" << html(row.name)
       << "\"><td>" << e.index + 1 << "</td><td>";
  // A refused row says so whatever its place; a row with status ok beyond the drawn ones gets an
  // empty cell, which keeps the columns aligned.
  if (row.status != "ok") {
    page << "<span class=\"none\">no figure</span>";
  } else if (drawn) {
    const bool full = fs::exists(e.dir() / kFigure);
    if (full) page << "<a href=\"" << href << url(std::string(kFigure)) << "\">";
    thumbnail(page, m.thumbnail);
    if (full) page << "</a>";
  }
  page << "</td><td class=\"t\"><a href=\"" << href << "\">" << html(row.name)
       << "</a></td><td class=\"t status\">" << html(row.status) << "</td><td>" << html(row.S)
       << "</td><td>" << html(row.passes) << "</td><td>" << html(row.HR) << "</td><td>"
       << html(row.HM) << "</td><td>" << html(row.HN) << "</td><td>" << excess << "</td><td>"
       << html(row.R_peak) << "</td><td class=\"t flags\">" << html(row.flags)
       << "</td><td>" << html(row.seconds) << "</td><td class=\"msg\">" << html(row.message)
       << "</td></tr>\n";
  return page;
}

}  // namespace

// Counts a row under found and under ok or refused, then adds its points. A refused row can count
// as flagged too, but gives no points.
void Trends::add(std::size_t index, const Row& row) {
  ++found;
  const bool is_ok = row.status == "ok";
  (is_ok ? ok : refused) += 1;
  if (!row.flags.empty()) ++flagged;
  if (!is_ok) return;
  const auto x = static_cast<float>(index + 1);
  const std::optional<double> hr = value_of(row.HR), hn = value_of(row.HN);
  // The order has to match the titles in Trends::series: S, HM, HR-HN, R_peak.
  const std::optional<double> values[4] = {
      value_of(row.S), value_of(row.HM),
      hr && hn ? std::optional<double>(static_cast<float>(*hr) - static_cast<float>(*hn))
               : std::nullopt,
      value_of(row.R_peak)};
  for (std::size_t i = 0; i < series.size(); ++i) {
    // A missing value leaves a gap in this series only. Point and flag are pushed as a pair,
    // because trend_figure looks up the flag by the point's index.
    if (!values[i]) continue;
    series[i].points.emplace_back(x, static_cast<float>(*values[i]));
    series[i].flagged.push_back(!row.flags.empty());
  }
}

void write_report(std::span<const ReportEntry> entries, std::size_t listed, Trends trends,
                  const fs::path& into, unsigned threads) {
  const fs::path base = fs::absolute(into);
  const std::size_t found = trends.found, ok = trends.ok, refused = trends.refused,
                    flagged = trends.flagged;
  // S spans decades in a search: a log scale when it is all positive and wide.
  {
    TrendSeries& s = trends.series[0];
    float lo = std::numeric_limits<float>::max(), hi = 0;
    for (const auto& [x, y] : s.points) {
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    // A range of 0.5 to 80 is a ratio of 160 and goes to the log scale; 1 to 100 is exactly 100
    // and stays linear. One zero or negative S also keeps it linear, as it has no logarithm.
    if (!s.points.empty() && lo > 0 && hi / lo > 100) {
      s.log = true;
      for (auto& p : s.points) p.second = std::log10(p.second);
    }
  }

  StreamedFile page(into, kReport);
  page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
       << "<title>chiextract-batch report</title><style>" << kStyle << "</style></head><body>\n"
       << "<h1>chiextract-batch report</h1>\n<p class=\"counts\"><b>" << listed
       << "</b> spectra in the list, <b>" << found << "</b> done: <b>" << ok << "</b> ok, <b>"
       << refused << "</b> refused, <b>" << flagged << "</b> flagged"
       << (found < listed ? ", <b>" + std::to_string(listed - found) + "</b> without a result yet" : "")
       << ". chiextract " << chiextract::version() << ".</p>\n<section class=\"trends\">\n";
  // The axis runs to the length of the list, not to the last result, so spectra still to come show
  // as empty space at the right.
  for (const TrendSeries& s : trends.series) trend_figure(page, s, static_cast<double>(listed));
  page << "</section>\n" << row_controls();
  if (entries.size() > kMaxThumbnails)
    page << "<span class=\"note\">small figures for the first " << kMaxThumbnails
         << " spectra</span>";
  // This closes the div that row_controls left open. The headings must keep the order of
  // table_row's cells, since the script sorts by column position; data-num asks for a numeric sort
  // and data-nosort for none.
  page << "</div>\n<table id=\"summary\"><thead><tr><th data-num>#</th><th data-nosort>figure</th>"
       << "<th class=\"t\">name</th><th class=\"t\">status</th><th data-num>S</th>"
       << "<th data-num>passes</th><th data-num>HR</th><th data-num>HM</th><th data-num>HN</th>"
       << "<th data-num>HR-HN</th><th data-num>R_peak</th><th class=\"t\">flags</th>"
       << "<th data-num>seconds</th><th class=\"t\">message</th></tr></thead>\n<tbody>\n";
  // The rows, each made from its marker on the pool and written in order.
  for_each_ordered(
      entries.size(), threads, threads * kMarkersPerThread,
      [&](std::size_t j) {
        // Without a marker the row is empty text, which adds nothing to the page while the order
        // of the others holds. The limit on small figures goes by place among the entries, not by
        // spectrum number.
        const std::optional<Marker> m = read_marker(entries[j].dir());
        return m ? table_row(entries[j], *m, base, j < kMaxThumbnails) : HtmlText{};
      },
      [&](std::size_t, HtmlText row) { page << row.text; });
  page << "</tbody></table>\n<script>" << kScript << "</script>\n</body></html>\n";
  page.commit();
}

}  // namespace chiextract::batch
