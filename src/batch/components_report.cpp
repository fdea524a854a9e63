/*
 * Streams what a results file holds on PCA and LCF into the report page as inline SVG figures and
 * one HTML table. components_sections is the way in: it reads both results first, then has scree
 * and per_spectrum draw the PCA part, and weights_figure, per_spectrum and the heat map the LCF
 * part. The helpers keep no state between calls and append to the same page, so the order of calls
 * is the order on the page. Scores and weights are flat arrays with one row per spectrum, and the
 * SeriesAxis turns a row's index into its x.
 */
#include "batch/components_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "batch/text_routines.hpp"
#include "batch/report.hpp"
#include "batch/report_figures.hpp"
#include "batch/report_page.hpp"
#include "io/fields.hpp"
#include "results/components_file.hpp"
#include "results/results_file.hpp"

namespace chiextract::batch {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kScoresShown = 4;  // components whose scores are drawn
// The standards' colours in the weights' figure, one after the other.
constexpr std::array<std::string_view, 6> kColours = {"#1f5fa8", "#d95f02", "#1b9e77",
                                                      "#7570b3", "#e7298a", "#66a61e"};
constexpr double kWeightsWidth = 560, kWeightsHeight = 260;

// The scree plot: each singular value (log scale) against its number, the
// significant ones marked.
void scree(StreamedFile& page, const results::PcaProcess& p) {
  // A rule whose text lacks "IND" is titled F-test, whatever else it says.
  const bool by_ind = p.rule.find("IND") != std::string::npos;
  const std::string title = "PCA: singular values, " + std::to_string(p.n_components) + " significant (" +
                            (by_ind ? "IND" : "F-test") + ")";
  TrendSeries s{title.c_str(), {}, {}, true};
  // A singular value of 0 has no logarithm and is left out, but the others keep their number: a
  // value of 100 at j = 0 becomes the point (1, 2). Points and flags are pushed together so that
  // they stay in step.
  for (std::size_t j = 0; j < p.singular_values.size(); ++j)
    if (p.singular_values[j] > 0) {
      s.points.emplace_back(static_cast<float>(j + 1), static_cast<float>(std::log10(p.singular_values[j])));
      s.flagged.push_back(static_cast<std::int64_t>(j) < p.n_components);
    }
  // The last x goes in before the first, here the number of values and 1.
  trend_figure(page, s, static_cast<double>(p.singular_values.size()), 1, "component");
}

// One trend of a value per spectrum (NaN left out) against the series' axis.
void per_spectrum(StreamedFile& page, const std::string& title, const std::vector<double>& values,
                  std::size_t stride, std::size_t column, const SeriesAxis& axis, bool log = false) {
  TrendSeries s{title.c_str(), {}, {}, log};
  for (std::size_t i = 0; i < axis.spectra; ++i) {
    // Row i, column `column` of a flat table `stride` wide: with 3 components, the second score
    // (column 1) of spectrum 2 is element 2 * 3 + 1 = 7.
    const double v = values[i * stride + column];
    // Infinite values go too, and on a log scale those of 0 or less, which have no logarithm.
    if (!std::isfinite(v) || (log && !(v > 0))) continue;
    s.points.emplace_back(axis.at(i), static_cast<float>(log ? std::log10(v) : v));
    s.flagged.push_back(false);
  }
  trend_figure(page, s, axis.last(), axis.first(), axis.title);
}

// The weights of every standard against the series' axis, each a line in
// a band of +- its sigma; a long series averaged per pixel column.
void weights_figure(StreamedFile& page, const results::LcfProcess& l, const SeriesAxis& axis) {
  const std::size_t n = axis.spectra, m = l.references.size();
  const double pw = kWeightsWidth - kTrendLeft - kTrendRight, ph = kWeightsHeight - kTrendTop - kTrendBottom - 16;
  // The axis starts as 0 to 1 and can only widen. A largest weight of 1.02 with sigma 0.03 raises
  // hi to 1.05; the 5 % padding of 0.0525 then gives -0.0525 to 1.1025.
  double lo = 0, hi = 1;
  for (std::size_t k = 0; k < n * m; ++k)
    if (std::isfinite(l.weights[k])) {
      lo = std::min(lo, l.weights[k] - l.weights_sigma[k]);
      hi = std::max(hi, l.weights[k] + l.weights_sigma[k]);
    }
  const double pad = 0.05 * (hi - lo);
  lo -= pad;
  hi += pad;
  // The x range is at least 1 wide, so that a series of one spectrum, whose first and last x
  // agree, does not divide by zero in px.
  const double first = axis.first(), x_hi = std::max(first + 1, axis.last());
  const auto px = [&](double x) { return kTrendLeft + (x - first) / (x_hi - first) * pw; };
  // SVG's y grows downwards, so hi maps to the top of the frame and lo to its foot.
  const auto py = [&](double y) { return kTrendTop + (hi - y) / (hi - lo) * ph; };
  page << "<figure class=\"weights\"><svg width=\"" << num(kWeightsWidth, 0) << "\" height=\""
       << num(kWeightsHeight, 0) << "\" role=\"img\" aria-label=\"LCF weights\"><text x=\"" << num(kTrendLeft, 0)
       << "\" y=\"14\" class=\"ttl\">LCF: weights (bands: &#177; sigma)</text><rect x=\"" << num(kTrendLeft)
       << "\" y=\"" << num(kTrendTop) << "\" width=\"" << num(pw) << "\" height=\"" << num(ph)
       << "\" class=\"frame\"/>";
  for (const double t : ticks(lo, hi))
    page << "<line x1=\"" << num(kTrendLeft - 4) << "\" x2=\"" << num(kTrendLeft) << "\" y1=\"" << num(py(t))
         << "\" y2=\"" << num(py(t)) << "\" class=\"tick\"/><text x=\"" << num(kTrendLeft - 6) << "\" y=\""
         << num(py(t) + 4) << "\" class=\"yl\">" << tick_label(t, false) << "</text>";
  for (const double t : ticks(first, x_hi))
    page << "<line y1=\"" << num(kTrendTop + ph) << "\" y2=\"" << num(kTrendTop + ph + 4) << "\" x1=\""
         << num(px(t)) << "\" x2=\"" << num(px(t)) << "\" class=\"tick\"/><text y=\"" << num(kTrendTop + ph + 16)
         << "\" x=\"" << num(px(t)) << "\" class=\"xl\">" << tick_label(t, false) << "</text>";
  // Per pixel column: the mean weight and sigma of the spectra drawn there.
  const std::size_t columns = static_cast<std::size_t>(pw) + 1;
  for (std::size_t j = 0; j < m; ++j) {
    std::vector<double> w(columns, 0), s(columns, 0), x(columns, 0);
    std::vector<std::size_t> count(columns, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = l.weights[i * m + j];
      if (!std::isfinite(v)) continue;
      // The cast cuts down to a whole pixel. The clamp keeps a point at the right edge in the last
      // column, which is why there is one column more than whole pixels: a pw of 500 needs indices
      // 0 to 500.
      const auto c = static_cast<std::size_t>(std::clamp(px(axis.at(i)) - kTrendLeft, 0.0, pw));
      w[c] += v;
      s[c] += l.weights_sigma[i * m + j];
      // The positions are averaged as well, so a spectrum alone in its column is drawn at its
      // exact x and not at the pixel's edge.
      x[c] += px(axis.at(i));
      ++count[c];
    }
    std::string upper, lower, line;
    for (std::size_t c = 0; c < columns; ++c) {
      // A column without spectra adds no point; the line and the band run straight across it.
      if (count[c] == 0) continue;
      const double cx = x[c] / count[c], cw = w[c] / count[c], cs = s[c] / count[c];
      upper += num(cx) + "," + num(py(cw + cs)) + " ";
      // Each lower point goes in front of the earlier ones, so the lower edge runs from right to
      // left. Written after the upper edge it closes the band's outline without crossing: a b c,
      // then c b a.
      lower = num(cx) + "," + num(py(cw - cs)) + " " + lower;
      line += num(cx) + "," + num(py(cw)) + " ";
    }
    // The colours repeat after the sixth standard: the seventh is drawn like the first.
    const std::string_view colour = kColours[j % kColours.size()];
    page << "<polygon points=\"" << upper << lower << "\" fill=\"" << colour
         << "\" fill-opacity=\"0.2\" stroke=\"none\" class=\"sigma\"/><polyline points=\"" << line
         << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.4\" class=\"weight\"/>";
    // The legend has three names to a line and its lines stack upwards from the foot: j = 4 goes
    // to the second column of the second line, at y = 260 - 6 - 14 = 240.
    const double lx = kTrendLeft + static_cast<double>(j % 3) * pw / 3, ly = kWeightsHeight - 6 - 14.0 * static_cast<double>(j / 3);
    page << "<rect x=\"" << num(lx) << "\" y=\"" << num(ly - 8) << "\" width=\"12\" height=\"8\" fill=\"" << colour
         << "\"/><text x=\"" << num(lx + 16) << "\" y=\"" << num(ly) << "\">" << html(l.references[j]) << "</text>";
  }
  page << "<text x=\"" << num(kTrendLeft + pw) << "\" y=\"" << num(kTrendTop + ph + 28)
       << "\" class=\"xt\">" << axis.title << "</text></svg></figure>\n";
}

}  // namespace

void components_sections(StreamedFile& page, const fs::path& results_file, const SeriesAxis& axis) {
  const std::optional<results::PcaProcess> pca = results::read_pca(results_file);
  const std::optional<results::LcfProcess> lcf = results::read_lcf(results_file);
  if (!pca && !lcf) return;
  page << "<h2 class=\"components\" style=\"font-size:1.1em;margin:.8em 0 .4em\">The series' components (chiextract-series)</h2>\n"
       << "<section class=\"trends components\">\n";
  if (pca) {
    scree(page, *pca);
    // n is also the row width of the scores, so it is passed on whole as the stride even when
    // fewer components are drawn.
    const auto n = static_cast<std::size_t>(pca->n_components);
    for (std::size_t k = 0; k < std::min(n, kScoresShown); ++k)
      per_spectrum(page, "PCA: score of component " + std::to_string(k + 1), pca->scores, n, k, axis);
    if (!pca->targets.empty()) {
      page << "<table class=\"targets\" style=\"align-self:flex-start\"><thead><tr><th class=\"t\">target test: standard</th>"
           << "<th>residual</th><th>SPOIL</th></tr></thead><tbody>";
      for (std::size_t t = 0; t < pca->targets.size(); ++t)
        page << "<tr><td class=\"t\">" << html(pca->targets[t]) << "</td><td>"
             << general_text(pca->target_residual[t], 4) << "</td><td>" << general_text(pca->target_spoil[t], 3)
             << "</td></tr>";
      page << "</tbody></table>\n";
    }
  }
  if (lcf) {
    weights_figure(page, *lcf, axis);
    // One value per spectrum, hence stride 1 and column 0.
    per_spectrum(page, "LCF: R-factor", lcf->r_factor, 1, 0, axis, true);
    std::size_t cols = 0;
    std::vector<float> x;
    // This call also fills cols and x, which the figure below needs.
    const std::vector<float> map = results::heat_map(results_file, "lcf/residual", kMapRows, {}, cols, x);
    heat_map_figure(page, "LCF: residual (spectrum - fit)", map, cols, x,
                    lcf->axis_name == "energy" ? "E (eV)" : "k (1/\u00c5)", axis, true);
  }
  page << "</section>\n";
}

}  // namespace chiextract::batch
