/*
 * Reads a results file and writes it as one page of counts, notes, heat maps, trends, component
 * sections and a table. The table and both maps are read before the page is opened, so a failure
 * there comes before any output is begun. One SeriesAxis, made from the spectra's times, is passed
 * to the maps, the trends and the component sections, which keeps their abscissae alike. The
 * browser paints the maps, through kMapScript, from numbers held in the page. A ResultsError from
 * any of these steps leaves as a BatchError.
 */
#include "batch/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "batch/text_routines.hpp"
#include "batch/batch_error.hpp"
#include "batch/e0_note.hpp"
#include "batch/report_figures.hpp"
#include "batch/report_page.hpp"
#include "batch/components_report.hpp"
#include "batch/series_axis.hpp"
#include "batch/streamed_file.hpp"
#include "io/fields.hpp"
#include "results/flags.hpp"
#include "results/results_file.hpp"

namespace chiextract::batch {

namespace {

namespace fs = std::filesystem;

// Draws each <canvas class="map"> from its data-map JSON: rows of values
// 0..250 (-1: no value), the axis of the columns and five labels down the rows.
constexpr std::string_view kMapScript = R"(
(function(){
function col(t,div){if(t<0)return [235,235,235];
 if(div){var a=t<.5?[33,102,172]:[255,255,255],b=t<.5?[255,255,255]:[178,24,43],u=t<.5?t*2:(t-.5)*2;
  return [0,1,2].map(function(i){return Math.round(a[i]+(b[i]-a[i])*u);});}
 var s=[[68,1,84],[59,82,139],[33,145,140],[94,201,98],[253,231,37]],x=t*4,i=Math.min(3,Math.floor(x)),u=x-i;
 return [0,1,2].map(function(j){return Math.round(s[i][j]+(s[i+1][j]-s[i][j])*u);});}
document.querySelectorAll('canvas.map').forEach(function(cv){
 var d=JSON.parse(cv.getAttribute('data-map')),g=cv.getContext('2d'),L=58,T=8,W=cv.width-L-12,H=cv.height-T-34;
 var img=g.createImageData(d.cols,d.rows);
 for(var r=0;r<d.rows;r++)for(var c=0;c<d.cols;c++){var v=d.v[r*d.cols+c],p=col(v<0?-1:v/250,d.div),o=4*(r*d.cols+c);
  img.data[o]=p[0];img.data[o+1]=p[1];img.data[o+2]=p[2];img.data[o+3]=255;}
 var off=document.createElement('canvas');off.width=d.cols;off.height=d.rows;off.getContext('2d').putImageData(img,0,0);
 g.imageSmoothingEnabled=false;g.drawImage(off,L,T,W,H);g.strokeStyle='#888';g.strokeRect(L,T,W,H);
 g.fillStyle='#333';g.font='11px sans-serif';g.textAlign='center';
 for(var i=0;i<=4;i++){var c=Math.round(i*(d.cols-1)/4),x=L+(c+.5)*W/d.cols;g.fillText(d.x.length?d.x[c].toFixed(1):String(c),x,T+H+14);}
 g.fillText(d.xl,L+W/2,T+H+28);g.textAlign='right';
 for(var i=0;i<=4;i++){var y=T+i*H/4;g.fillText(d.yv[i],L-4,y+4);}
 g.save();g.translate(12,T+H/2);g.rotate(-Math.PI/2);g.textAlign='center';g.fillText(d.yl,0,0);g.restore();
 cv.setAttribute('data-drawn',d.rows+'x'+d.cols);});
})();
)";

// The KPOWER of a PARFILE's text, 0 when it cannot be told.
int kpower_of(const std::string& parfile) {
  // Reading starts after the last quote, so digits or spaces inside quoted names are not taken for
  // numbers; without a quote it starts at the beginning. Five numbers are passed over and the
  // sixth is the result: "'a.dat' 1 2 3 4 0 3" gives 3.
  std::size_t at = parfile.rfind('\'');
  std::istringstream in(parfile.substr(at == std::string::npos ? 0 : at + 1));
  float x1, x2, xx1, xx2, flat;
  int kpower = 0;
  in >> x1 >> x2 >> xx1 >> xx2 >> flat >> kpower;
  // One field that is short or unreadable fails the stream, and the result is 0.
  return in ? kpower : 0;
}

// A value that is not finite gives a blank cell, which the sorting script puts last in both
// directions.
std::string cell(float v) { return std::isfinite(v) ? shortest_text(v) : ""; }

}  // namespace

void write_results_report(const fs::path& results_file, const fs::path& page_path,
                          std::optional<int> reload_seconds) {
  try {
    const results::ResultsTable t = results::read_results_table(results_file);
    // The number of names sets the number of rows; the other columns are read with the same index
    // and must be as long.
    const std::size_t n = t.name.size();
    std::size_t ok = 0, flagged = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The two counts are independent: a refused spectrum with a flag is in flagged and, through
      // n - ok, in refused.
      ok += t.refused[i] ? 0 : 1;
      flagged += t.flags[i] != 0 ? 1 : 0;
    }
    const int kpower = kpower_of(t.header.parfile);
    std::size_t chi_cols = 0, ft_cols = 0;
    std::vector<float> k, r;
    // The k axis first, for the weights.
    results::heat_map(results_file, "chi/k", 1, {}, chi_cols, k);
    // The call above serves only to fill k; its map is dropped. There is one weight per column:
    // with kpower 3, k = 2 weighs 8 and k = 10 weighs 1000. A kpower of 0 makes every weight 1 and
    // leaves chi as it is.
    std::vector<float> weights(k.size());
    for (std::size_t c = 0; c < k.size(); ++c) weights[c] = std::pow(k[c], static_cast<float>(kpower));
    const std::vector<float> chi_map = results::heat_map(results_file, "chi/chi", kMapRows, weights, chi_cols, k);
    const std::vector<float> ft_map = results::heat_map(results_file, "ft/ft_mod", kMapRows, {}, ft_cols, r);

    const SeriesAxis axis = series_axis(t.time, n);
    // Each trend marks the flagged rows; E0's those whose E0 jumped.
    const std::uint32_t any_flag = ~0u, e0_jump = results::flag_bit("e0_jump");
    // values points into a column of t, which outlives the list. A row is marked when its flags
    // share a bit with marked: with all bits set any flag will do, with e0_jump only that one.
    struct Trend {
      const char* title;
      const std::vector<float>* values;
      std::uint32_t marked;
    };
    std::vector<Trend> wanted = {{"HM", &t.HM, any_flag},          {"R_peak (&#8491;)", &t.R_peak, any_flag},
                                 {"S", &t.S, any_flag},            {"E0 (eV)", &t.e0, e0_jump},
                                 {"edge step", &t.edge_step, any_flag}};
    // The note doubles as the test for a calibrated series: when it is empty, there is no energy
    // shift trend and nothing is printed for it below.
    const std::string calibrated = calibration_note(t);
    if (!calibrated.empty()) wanted.push_back({"energy shift (eV)", &t.energy_shift, e0_jump});
    std::vector<TrendSeries> trends;
    for (const Trend& w : wanted) {
      TrendSeries& s = trends.emplace_back(TrendSeries{w.title, {}, {}});
      for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite((*w.values)[i])) {
          // Values that are not finite are left out, so a trend can have fewer points than there
          // are spectra. The mark is pushed along with its point to keep the two lists in step.
          s.points.emplace_back(axis.at(i), (*w.values)[i]);
          s.flagged.push_back((t.flags[i] & w.marked) != 0);
        }
    }

    // A bare file name has an empty parent path, which stands for the current folder.
    const fs::path dir = page_path.parent_path().empty() ? fs::path(".") : page_path.parent_path();
    StreamedFile page(dir, page_path.filename().string());
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    if (reload_seconds)
      page << "<meta http-equiv=\"refresh\" content=\"" << std::to_string(*reload_seconds) << "\">";
    page << "<title>" << html(results_file.filename().string()) << ": chiextract series</title><style>"
         << kStyle << ".maps{display:flex;flex-wrap:wrap;gap:12px 24px;margin-bottom:1em}"
         << "figcaption{font-weight:600;font-size:12px}</style></head><body>\n<h1>"
         << html(results_file.filename().string()) << "</h1>\n<p class=\"counts\"><b>" << n
         << "</b> spectra from " << html(t.header.source) << ": <b>" << ok << "</b> ok, <b>"
         << n - ok << "</b> refused, <b>" << flagged << "</b> flagged. " << html(t.header.variant)
         << ", chiextract " << html(t.header.version) << ".</p>\n";
    if (reload_seconds)
      page << "<p class=\"following\">Following the acquisition: this page reloads itself every "
           << std::to_string(*reload_seconds) << " s while spectra come.</p>\n";
    // Both notes go in without passing through html, so they have to be finished markup already.
    page << calibrated << e0_jump_note(t);
    page << "<section class=\"maps\">\n";
    // The reason is set only when the time could not serve as the axis; its text completes the
    // sentence.
    if (axis.why_not_time)
      page << "<p class=\"note\">The series' time " << axis.why_not_time
           << ": the figures are drawn against the spectrum number.</p>\n";
    // The title takes the same kpower as the weights, so it names what the map holds; when the
    // PARFILE's could not be told, both say k^0.
    heat_map_figure(page, "k^" + std::to_string(kpower) + " chi(k) (1/A^" + std::to_string(kpower) + ")",
                    chi_map, chi_cols, k, "k (1/\u00c5)", axis, true);
    heat_map_figure(page, "|FT|(R)", ft_map, ft_cols, r, "R (\u00c5)", axis, false);
    page << "</section>\n<section class=\"trends\">\n";
    for (const TrendSeries& s : trends) trend_figure(page, s, axis.last(), axis.first(), axis.title);
    page << "</section>\n";
    // This gets the file's path, not the table read above, and runs with the page already open. An
    // exception here skips the commit.
    components_sections(page, results_file, axis);
    page << row_controls();
    // The limit is on table rows alone; the counts, maps and trends cover the whole series. The
    // note belongs inside the controls' div, which the next line closes.
    if (n > kMaxTableRows) page << "<span class=\"note\">the first " << kMaxTableRows << " spectra</span>";
    page << "</div>\n<table id=\"summary\"><thead><tr><th data-num>spectrum</th><th class=\"t\">name</th>"
         << (t.header.has_time ? "<th data-num>time</th>" : "")
         << "<th class=\"t\">status</th><th data-num>S</th><th data-num>passes</th><th data-num>HR</th>"
         << "<th data-num>HM</th><th data-num>HN</th><th data-num>R_peak</th><th data-num>E0</th>"
         << "<th data-num>edge step</th><th class=\"t\">flags</th><th class=\"t\">message</th></tr>"
         << "</thead>\n<tbody>\n";
    // With 25000 spectra the rows run from 0 to 19999. The number shown is the index from 0,
    // whereas the batch's own report counts from 1.
    for (std::size_t i = 0; i < std::min(n, kMaxTableRows); ++i) {
      const std::string flags = results::flag_words(t.flags[i]);
      const char* status = t.refused[i] ? "refused" : "ok";
      // Refused takes precedence over flagged in the row's class, but data-flags still carries the
      // words, so the filter finds a refused row by its flags as well.
      page << "<tr class=\"" << (t.refused[i] ? "refused" : (flags.empty() ? "" : "flagged"))
           << "\" data-status=\"" << status << "\" data-flags=\"" << flags << "\" data-name=\""
           << html(t.name[i]) << "\"><td>" << i << "</td><td class=\"t\">" << html(t.name[i]) << "</td>";
      // The cell depends on has_time just as its heading does, and is written even when blank;
      // otherwise the cells after it would slip under the wrong headings.
      if (t.header.has_time) page << "<td>" << (std::isfinite(t.time[i]) ? general_text(t.time[i], 10) : "") << "</td>";
      page << "<td class=\"t status\">" << status << "</td><td>" << cell(t.S[i]) << "</td><td>"
           << std::to_string(t.passes[i]) << "</td><td>" << cell(t.HR[i]) << "</td><td>" << cell(t.HM[i]) << "</td><td>"
           << cell(t.HN[i]) << "</td><td>" << cell(t.R_peak[i]) << "</td><td>" << cell(t.e0[i])
           << "</td><td>" << cell(t.edge_step[i]) << "</td><td class=\"t flags\">" << flags
           << "</td><td class=\"msg\">" << html(t.message[i]) << "</td></tr>\n";
    }
    // The scripts run as soon as they are parsed, so they come after the table and the canvases
    // they look up.
    page << "</tbody></table>\n<script>" << kScript << kMapScript << "</script>\n</body></html>\n";
    page.commit();
  } catch (const results::ResultsError& e) {
    // Callers have one type of exception to catch, with the message kept.
    throw BatchError(e.what());
  }
}

}  // namespace chiextract::batch
