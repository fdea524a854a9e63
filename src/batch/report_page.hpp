#pragma once
// What the two report pages share: text made safe for HTML, relative URLs,
// numbers for SVG attributes, the style sheet and the script that sorts and
// filters the summary table.
#include <filesystem>
#include <string>
#include <string_view>

namespace chiextract::batch {

// `text` with &, <, >, " and ' as entities.
std::string html(std::string_view text);

// A relative URL of a path: every byte but the unreserved ones and '/'
// percent-encoded.
std::string url(const std::filesystem::path& p);

// v with `decimals` decimals (an SVG coordinate or length).
std::string num(double v, int decimals = 1);

// The style sheet of both pages.
inline constexpr std::string_view kStyle = R"(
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

// The opening of the controls above the summary table that kScript works
// with: the select of rows to show (all, flagged, refused, ok, each flag)
// and the name box, then where the count shown goes; the caller adds its
// notes and closes the <div>.
std::string row_controls();

// Sorts the summary table by the column clicked and shows the rows that
// the select and the name box ask for (also from #show=... in the URL).
inline constexpr std::string_view kScript = R"(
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

}  // namespace chiextract::batch
