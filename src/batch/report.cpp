#include "batch/report.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_error.hpp"
#include "batch/in_order.hpp"
#include "batch/marker.hpp"
#include "batch/out_files.hpp"
#include "batch/streamed_file.hpp"
#include "batch/summary.hpp"
#include "chiextract/chiextract.hpp"
#include "io/format.hpp"
#include "results/results_file.hpp"

namespace chiextract::batch {

using detail::general_text;
using detail::shortest_text;

namespace {

namespace fs = std::filesystem;

// The trend figures and the small figures, in CSS pixels.
constexpr double kTrendWidth = 460, kTrendHeight = 170;
constexpr double kTrendLeft = 58, kTrendRight = 22, kTrendTop = 22, kTrendBottom = 28;
constexpr std::size_t kMaxTrendDots = 600;  // more points are drawn as a band per pixel column
constexpr double kThumbPanel = 120, kThumbHeight = 56, kThumbGap = 8;
constexpr float kThumbMaxR = 8.0f;  // A: the small figure's R axis
constexpr int kTicks = 5;           // about this many ticks an axis

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A relative URL of a path: every byte but the unreserved ones and '/'
// percent-encoded.
std::string url(const fs::path& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : p.generic_string()) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string num(double v, int decimals = 1) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
  return std::string(buf, end);
}

std::optional<double> value_of(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Round tick positions over [lo, hi]: steps of 1, 2 or 5 times a power of 10.
std::vector<double> ticks(double lo, double hi) {
  std::vector<double> out;
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / kTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0})
    if (raw > step) step = m * power;
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return out;
}

std::string tick_label(double v, bool log) {
  return log ? general_text(std::pow(10.0, v), 6) : general_text(v, 4);
}

// One trend figure: the values against the spectrum number, flagged points
// marked; a long series as the range of values in each pixel column.
// The spectrum numbers run from `first` to `last`.
template <class Out>
void trend_figure(Out& page, const TrendSeries& s, double last, double first = 1) {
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
         << tick_label(t, s.log) << "</text>";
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
           << "\" class=\"" << (s.flagged[i] ? "dot flag" : "dot") << "\"><title>#"
           << num(s.points[i].first, 0) << ": " << tick_label(s.points[i].second, s.log)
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
  }
  page << "<text x=\"" << num(kTrendLeft + pw) << "\" y=\"" << num(kTrendHeight - 1)
       << "\" class=\"xt\">spectrum number</text></svg></figure>\n";
}

// One panel of a small figure: the curve scaled to the panel, a zero line
// when the curve crosses zero.
template <class Out>
void thumb_panel(Out& page, double left, const std::vector<float>& x,
                 const std::vector<float>& y, float x_lo, float x_hi, const char* label) {
  float lo = 0, hi = 0;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (x[i] <= x_hi) {
      lo = std::min(lo, y[i]);
      hi = std::max(hi, y[i]);
    }
  if (hi == lo) hi = lo + 1;
  const auto px = [&](float v) { return left + (v - x_lo) / (x_hi - x_lo) * kThumbPanel; };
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
  page << "<svg class=\"thumb\" width=\"" << num(2 * kThumbPanel + kThumbGap + 2, 0)
       << "\" height=\"" << num(kThumbHeight, 0) << "\" role=\"img\">";
  thumb_panel(page, 1, t.r, t.ft, 0, kThumbMaxR, "|FT| against R (0-8 &#8491;)");
  const float k_lo = t.k.empty() ? 0 : t.k.front();
  const float k_hi = t.k.empty() ? 1 : std::max(t.k.back(), k_lo + 1);
  const std::string label = "k<tspan baseline-shift=\"super\" font-size=\"7\">" +
                            std::to_string(t.kpower) + "</tspan>&#967;(k)";
  thumb_panel(page, 1 + kThumbPanel + kThumbGap, t.k, t.chi, k_lo, k_hi, label.c_str());
  page << "</svg>";
}

// Text assembled in memory, written to the page later.
struct HtmlText {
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
  const fs::path folder = fs::absolute(e.dir()).lexically_relative(base);
  const std::string href = url(folder) + "/";
  const std::optional<double> hr = value_of(row.HR), hn = value_of(row.HN);
  const std::string excess =
      hr && hn ? tick_label(static_cast<float>(*hr) - static_cast<float>(*hn), false) : "";
  HtmlText page;
  page << "<tr class=\"" << (row.status == "ok" ? "" : "refused")
       << (row.flags.empty() ? "" : " flagged") << "\" data-status=\"" << html(row.status)
       << "\" data-flags=\"" << html(row.flags) << "\" data-name=\"" << html(row.name)
       << "\"><td>" << e.index + 1 << "</td><td>";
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

constexpr std::string_view kStyle = R"(
body{font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;margin:1.5em;color:#1a1a1a;background:#fff}
h1{font-size:1.4em;margin:0 0 .2em}
.counts{margin:.2em 0 1em;color:#333}
.counts b{font-weight:600}
.trends{display:flex;flex-wrap:wrap;gap:8px 18px;margin-bottom:1em}
figure{margin:0}
svg text{font-size:11px;fill:#333}
.ttl{font-weight:600;font-size:12px}
.yl{text-anchor:end}
.xl{text-anchor:middle}
.xt{text-anchor:end;fill:#666}
.frame{fill:none;stroke:#bbb}
.tick{stroke:#888}
.line{fill:none;stroke:#1f5fa8;stroke-width:1.2}
.band{stroke:#1f5fa8;stroke-width:1;fill:none}
.zero{stroke:#ccc;stroke-dasharray:2 2}
.dot{fill:#1f5fa8}
.dot.flag{fill:#d95f02}
.controls{margin:.5em 0;display:flex;gap:1em;align-items:center;flex-wrap:wrap}
table{border-collapse:collapse;font-size:13px}
th,td{padding:3px 7px;border-bottom:1px solid #e4e4e4;text-align:right;vertical-align:middle}
th{position:sticky;top:0;background:#f3f3f3;cursor:pointer;user-select:none;white-space:nowrap}
th.sorted-up::after{content:" \25B2"}
th.sorted-down::after{content:" \25BC"}
td.t,th.t{text-align:left;white-space:nowrap}
td.msg{min-width:20em;max-width:40em;text-align:left;font-size:12px;color:#444}
tr.refused td{background:#fde4e4}
tr.refused td.status{color:#a00;font-weight:600}
tr.flagged td.flags{color:#b34700;font-weight:600}
tr.flagged td:first-child{box-shadow:inset 4px 0 #d95f02}
.thumb .line{stroke-width:1}
.none{color:#999;font-size:12px}
.note{color:#666;font-size:12px}
)";

constexpr std::string_view kScript = R"(
(function(){
var table=document.getElementById('summary'),body=table.tBodies[0];
var rows=Array.prototype.slice.call(body.rows);
var heads=table.tHead.rows[0].cells,show=document.getElementById('show'),find=document.getElementById('find');
var shown=document.getElementById('shown');
function key(row,c,numeric){var t=row.cells[c].getAttribute('data-v');if(t===null)t=row.cells[c].textContent;
 if(!numeric)return t.toLowerCase();var v=parseFloat(t);return isNaN(v)?null:v;}
function sortBy(c){var h=heads[c],numeric=h.getAttribute('data-num')!==null,up=!h.classList.contains('sorted-up');
 for(var i=0;i<heads.length;i++)heads[i].classList.remove('sorted-up','sorted-down');
 h.classList.add(up?'sorted-up':'sorted-down');
 var keyed=rows.map(function(r,i){return [key(r,c,numeric),i,r];});
 keyed.sort(function(a,b){if(a[0]===b[0])return a[1]-b[1];if(a[0]===null)return 1;if(b[0]===null)return -1;
  var d=a[0]<b[0]?-1:1;return up?d:-d;});
 var f=document.createDocumentFragment();keyed.forEach(function(k){f.appendChild(k[2]);});body.appendChild(f);}
for(var i=0;i<heads.length;i++)(function(c){if(heads[c].getAttribute('data-nosort')===null)heads[c].addEventListener('click',function(){sortBy(c);});})(i);
function filter(){var w=show.value,q=find.value.toLowerCase(),n=0;
 rows.forEach(function(r){var flags=(' '+r.getAttribute('data-flags')+' '),st=r.getAttribute('data-status');
  var ok=w==='all'||(w==='flagged'?flags.trim()!=='':w==='refused'||w==='ok'?st===w:flags.indexOf(' '+w+' ')>=0);
  if(ok&&q)ok=r.getAttribute('data-name').toLowerCase().indexOf(q)>=0;
  r.style.display=ok?'':'none';if(ok)n++;});
 shown.textContent=n+' of '+rows.length+' rows shown';}
show.addEventListener('change',filter);find.addEventListener('input',filter);
var asked=/[#&]show=([A-Za-z_]+)/.exec(location.hash);
if(asked&&show.querySelector('option[value="'+asked[1]+'"]'))show.value=asked[1];
filter();
})();
)";

constexpr std::array<const char*, 8> kFlagWords = {"lowR",  "lowR_high", "peak_at_edge",
                                                   "S_floor", "S_large", "rough",
                                                   "order", "beyond_data"};

}  // namespace

void Trends::add(std::size_t index, const Row& row) {
  ++found;
  const bool is_ok = row.status == "ok";
  (is_ok ? ok : refused) += 1;
  if (!row.flags.empty()) ++flagged;
  if (!is_ok) return;
  const auto x = static_cast<float>(index + 1);
  const std::optional<double> hr = value_of(row.HR), hn = value_of(row.HN);
  const std::optional<double> values[4] = {
      value_of(row.S), value_of(row.HM),
      hr && hn ? std::optional<double>(static_cast<float>(*hr) - static_cast<float>(*hn))
               : std::nullopt,
      value_of(row.R_peak)};
  for (std::size_t i = 0; i < series.size(); ++i) {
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
  for (const TrendSeries& s : trends.series) trend_figure(page, s, static_cast<double>(listed));
  page << "</section>\n<div class=\"controls\"><label>Show <select id=\"show\">"
       << "<option value=\"all\">all rows</option><option value=\"flagged\">flagged</option>"
       << "<option value=\"refused\">refused</option><option value=\"ok\">ok</option>";
  for (const char* w : kFlagWords) page << "<option value=\"" << w << "\">flag " << w << "</option>";
  page << "</select></label><label>Name <input id=\"find\" type=\"search\" "
       << "placeholder=\"contains\"></label><span id=\"shown\"></span>";
  if (entries.size() > kMaxThumbnails)
    page << "<span class=\"note\">small figures for the first " << kMaxThumbnails
         << " spectra</span>";
  page << "</div>\n<table id=\"summary\"><thead><tr><th data-num>#</th><th data-nosort>figure</th>"
       << "<th class=\"t\">name</th><th class=\"t\">status</th><th data-num>S</th>"
       << "<th data-num>passes</th><th data-num>HR</th><th data-num>HM</th><th data-num>HN</th>"
       << "<th data-num>HR-HN</th><th data-num>R_peak</th><th class=\"t\">flags</th>"
       << "<th data-num>seconds</th><th class=\"t\">message</th></tr></thead>\n<tbody>\n";
  // The rows, each made from its marker on the pool and written in order.
  in_order(
      entries.size(), threads,
      [&](std::size_t j) {
        const std::optional<Marker> m = read_marker(entries[j].dir());
        return m ? table_row(entries[j], *m, base, j < kMaxThumbnails) : HtmlText{};
      },
      [&](std::size_t, HtmlText row) { page << row.text; });
  page << "</tbody></table>\n<script>" << kScript << "</script>\n</body></html>\n";
  page.commit();
}

namespace {

// Draws each <canvas class="map"> from its data-map JSON: rows of values
// 0..250 (-1: no value), the axis of the columns and the range of the rows.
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
 for(var i=0;i<=4;i++){var y=T+i*H/4;g.fillText(String(Math.round(d.y0+i*(d.y1-d.y0)/4)),L-4,y+4);}
 g.save();g.translate(12,T+H/2);g.rotate(-Math.PI/2);g.textAlign='center';g.fillText(d.yl,0,0);g.restore();
 cv.setAttribute('data-drawn',d.rows+'x'+d.cols);});
})();
)";

std::string json_number(float v) { return std::isfinite(v) ? general_text(v, 6) : "null"; }

// The canvas of one heat map and its numbers, scaled to 0..250 over the
// range of the values (symmetric about 0 for a signed signal).
template <class Out>
void heat_map_figure(Out& page, const std::string& title, const std::vector<float>& map,
                     std::size_t cols, const std::vector<float>& axis, const char* x_label,
                     std::size_t spectra, bool diverging) {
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
       << x_label << "\",\"yl\":\"spectrum\",\"y0\":0,\"y1\":" << spectra << ",\"x\":[";
  for (std::size_t c = 0; c < axis.size() && c < cols; ++c) page << (c ? "," : "") << json_number(axis[c]);
  page << "],\"v\":[";
  for (std::size_t i = 0; i < map.size(); ++i) {
    const int q = std::isfinite(map[i]) ? static_cast<int>(std::lround((map[i] - lo) / (hi - lo) * 250)) : -1;
    page << (i ? "," : "") << std::to_string(q);
  }
  page << "]}'></canvas></figure>\n";
}

// The words of a flag mask.
std::string flag_words(std::uint32_t bits) {
  std::string text;
  for (std::size_t i = 0; i < results::kFlagNames.size(); ++i)
    if (bits & (1u << i)) text.append(text.empty() ? "" : " ").append(results::kFlagNames[i]);
  return text;
}

// The KPOWER of a PARFILE's text, 0 when it cannot be told.
int kpower_of(const std::string& parfile) {
  std::size_t at = parfile.rfind('\'');
  std::istringstream in(parfile.substr(at == std::string::npos ? 0 : at + 1));
  float x1, x2, xx1, xx2, flat;
  int kpower = 0;
  in >> x1 >> x2 >> xx1 >> xx2 >> flat >> kpower;
  return in ? kpower : 0;
}

std::string cell(float v) { return std::isfinite(v) ? shortest_text(v) : ""; }

}  // namespace

void write_results_report(const fs::path& results_file, const fs::path& page_path,
                          std::optional<int> reload_seconds) {
  try {
    const results::ResultsTable t = results::read_results_table(results_file);
    const std::size_t n = t.name.size();
    std::size_t ok = 0, flagged = 0;
    for (std::size_t i = 0; i < n; ++i) {
      ok += t.refused[i] ? 0 : 1;
      flagged += t.flags[i] != 0 ? 1 : 0;
    }
    const int kpower = kpower_of(t.header.parfile);
    std::size_t chi_cols = 0, ft_cols = 0;
    std::vector<float> k, r;
    // The k axis first, for the weights.
    results::heat_map(results_file, "chi/k", 1, {}, chi_cols, k);
    std::vector<float> weights(k.size());
    for (std::size_t c = 0; c < k.size(); ++c) weights[c] = std::pow(k[c], static_cast<float>(kpower));
    const std::vector<float> chi_map = results::heat_map(results_file, "chi/chi", kMapRows, weights, chi_cols, k);
    const std::vector<float> ft_map = results::heat_map(results_file, "ft/ft_mod", kMapRows, {}, ft_cols, r);

    std::array<TrendSeries, 5> trends{{{"HM", {}, {}}, {"R_peak (&#8491;)", {}, {}}, {"S", {}, {}},
                                        {"E0 (eV)", {}, {}}, {"edge step", {}, {}}}};
    const std::vector<float>* values[] = {&t.HM, &t.R_peak, &t.S, &t.e0, &t.edge_step};
    for (std::size_t s = 0; s < trends.size(); ++s)
      for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite((*values[s])[i])) {
          trends[s].points.emplace_back(static_cast<float>(i), (*values[s])[i]);
          trends[s].flagged.push_back(t.flags[i] != 0);
        }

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
    page << "<section class=\"maps\">\n";
    heat_map_figure(page, "k^" + std::to_string(kpower) + " chi(k) (1/A^" + std::to_string(kpower) + ")",
                    chi_map, chi_cols, k, "k (1/\u00c5)", n, true);
    heat_map_figure(page, "|FT|(R)", ft_map, ft_cols, r, "R (\u00c5)", n, false);
    page << "</section>\n<section class=\"trends\">\n";
    for (const TrendSeries& s : trends) trend_figure(page, s, static_cast<double>(n) - 1, 0);
    page << "</section>\n<div class=\"controls\"><label>Show <select id=\"show\">"
         << "<option value=\"all\">all rows</option><option value=\"flagged\">flagged</option>"
         << "<option value=\"refused\">refused</option><option value=\"ok\">ok</option>";
    for (const std::string_view w : results::kFlagNames)
      page << "<option value=\"" << w << "\">flag " << w << "</option>";
    page << "</select></label><label>Name <input id=\"find\" type=\"search\" placeholder=\"contains\">"
         << "</label><span id=\"shown\"></span>";
    if (n > kMaxTableRows) page << "<span class=\"note\">the first " << kMaxTableRows << " spectra</span>";
    page << "</div>\n<table id=\"summary\"><thead><tr><th data-num>spectrum</th><th class=\"t\">name</th>"
         << (t.header.has_time ? "<th data-num>time</th>" : "")
         << "<th class=\"t\">status</th><th data-num>S</th><th data-num>passes</th><th data-num>HR</th>"
         << "<th data-num>HM</th><th data-num>HN</th><th data-num>R_peak</th><th data-num>E0</th>"
         << "<th data-num>edge step</th><th class=\"t\">flags</th><th class=\"t\">message</th></tr>"
         << "</thead>\n<tbody>\n";
    for (std::size_t i = 0; i < std::min(n, kMaxTableRows); ++i) {
      const std::string flags = flag_words(t.flags[i]);
      const char* status = t.refused[i] ? "refused" : "ok";
      page << "<tr class=\"" << (t.refused[i] ? "refused" : (flags.empty() ? "" : "flagged"))
           << "\" data-status=\"" << status << "\" data-flags=\"" << flags << "\" data-name=\""
           << html(t.name[i]) << "\"><td>" << i << "</td><td class=\"t\">" << html(t.name[i]) << "</td>";
      if (t.header.has_time) page << "<td>" << (std::isfinite(t.time[i]) ? general_text(t.time[i], 10) : "") << "</td>";
      page << "<td class=\"t status\">" << status << "</td><td>" << cell(t.S[i]) << "</td><td>"
           << std::to_string(t.passes[i]) << "</td><td>" << cell(t.HR[i]) << "</td><td>" << cell(t.HM[i]) << "</td><td>"
           << cell(t.HN[i]) << "</td><td>" << cell(t.R_peak[i]) << "</td><td>" << cell(t.e0[i])
           << "</td><td>" << cell(t.edge_step[i]) << "</td><td class=\"t flags\">" << flags
           << "</td><td class=\"msg\">" << html(t.message[i]) << "</td></tr>\n";
    }
    page << "</tbody></table>\n<script>" << kScript << kMapScript << "</script>\n</body></html>\n";
    page.commit();
  } catch (const results::ResultsError& e) {
    throw BatchError(e.what());
  }
}

}  // namespace chiextract::batch
