/*
 * Turns the text of a scan log into a ScanSource, and lists one as text or JSON. read_scanlog
 * walks the lines once with the open scan held in a Building: a #S line closes the scan before it
 * and opens the next, # lines set its facts, and lines of values go to add_row. Labels, title and
 * edge are settled when the scan closes, since #N, #L and the rows may come in different orders. A
 * bad row becomes the scan's problem and does not stop the read, so later scans are still reached.
 */
#include "readers/scanlog/scanlog.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "readers/text/header_info.hpp"
#include "readers/text/raw_file.hpp"
#include "readers/column_names.hpp"
#include "readers/numbers.hpp"
#include "provenance/json.hpp"

namespace chiextract::beamline {

namespace {


// "#X rest": true when the line starts with the control word `word` ("#S")
// followed by a blank or its end; `rest` is what follows, trimmed.
bool control(std::string_view line, std::string_view word, std::string_view& rest) {
  if (!line.starts_with(word)) return false;
  const std::string_view after = line.substr(word.size());
  // Without this test "#SX 3" would pass for "#S". `rest` is written only on a match.
  if (!after.empty() && after[0] != ' ' && after[0] != '\t') return false;
  rest = trim(after);
  return true;
}

// A whole number of at most nine digits, or empty.
std::optional<int> whole_number(std::string_view word) {
  // Nine digits keep v at 999999999 or less, which fits an int. A sign makes the word no number.
  if (word.empty() || word.size() > 9) return std::nullopt;
  int v = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The labels of a #L line: separated by two or more blanks (a tab counts
// as two), at most kMaxScanLogLabels.
std::vector<std::string> wide_split(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < kMaxScanLogLabels) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::size_t j = i;
    while (j < text.size()) {
      if (text[j] == '\t') break;
      // A blank ends the label only before another blank, a tab or the end: "Energy  Counter 27
      // I0" gives "Energy", "Counter 27" and "I0".
      if (text[j] == ' ' && (j + 1 >= text.size() || text[j + 1] == ' ' || text[j + 1] == '\t')) break;
      ++j;
    }
    out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// The scan being read, with what can be judged only at its end. `labels` stays unsplit because the
// number of columns that decides the split may not be known yet.
struct Building {
  Scan scan;
  std::optional<int> declared;         // #N
  std::optional<std::string> labels;   // #L, as written
  std::string comment, date, count_time;
  std::vector<HeaderLine> header;      // the scan's own # lines
  bool in_mca = false;                 // inside an @A line continued by '\'
};

std::string scan_name(const Scan& s) { return "scan " + std::to_string(s.number); }

// One row of numbers into the scan, or its first problem.
void add_row(Building& b, std::string_view line, int number) {
  Scan& s = b.scan;
  // Rows after the first problem are dropped; those before it stay.
  if (s.problem) return;
  const std::vector<std::string_view> fields = split_fields(line);
  if (fields.empty()) return;  // separators alone (",") hold no row
  const std::string where = scan_name(s) + ": line " + std::to_string(number);
  for (const std::string_view f : fields) {
    const auto v = parse_number(f);
    if (!v) {
      s.problem = where + ": '" + shown(f) + "' is not a number";
      return;
    }
    if (!std::isfinite(*v)) {
      s.problem = where + (std::isnan(*v) ? ": a NaN value ('" : ": an infinite value ('") + shown(f) + "')";
      return;
    }
  }
  const int count = static_cast<int>(fields.size());
  // The first row of finite numbers fixes the width: #N where stated, else its own count. Under
  // "#N 5" a first row of 4 values is a problem, not a new width.
  if (s.rows() == 0 && s.values.empty()) s.columns = b.declared.value_or(count);
  if (count != s.columns) {
    s.problem = where + " has " + std::to_string(count) + " values where " +
                (b.declared ? "#N states " : "the first row has ") + std::to_string(s.columns);
    return;
  }
  // Values go in only once the whole row has passed, so values.size() stays rows() x columns.
  for (const std::string_view f : fields) s.values.push_back(*parse_number(f));
  s.lines.push_back(number);
}

}  // namespace

// Both lines are needed, in either order, and the #S must carry a whole number. Reading stops as
// soon as both are found.
bool scanlog_recognises(std::string_view bytes) {
  bool s = false, l = false;
  std::string_view rest;
  for (std::size_t pos = 0; pos < bytes.size() && !(s && l);) {
    const std::string_view line = line_at(bytes, pos);
    if (control(line, "#S", rest)) {
      const std::size_t blank = rest.find_first_of(" \t");
      s = s || whole_number(rest.substr(0, blank)).has_value();
    }
    l = l || control(line, "#L", rest);
  }
  return s && l;
}

ScanSource read_scanlog(const SourceBytes& source) {
  ScanSource out;
  out.format = "scan log";
  out.format_text = "scan-log file";
  out.numbered = true;
  std::vector<HeaderLine> file_header;
  std::string file_comment;
  std::optional<Building> cur;

  // Closes the open scan, if there is one, and moves it into out.scans, leaving `cur` empty. It
  // has to run before a new scan, at a new file header and after the last line, or the scan read
  // so far would be lost.
  auto finish = [&]() {
    if (!cur) return;
    Building& b = *cur;
    Scan& s = b.scan;
    // A scan without rows keeps #N columns, as many as a #L line can name.
    if (s.values.empty()) s.columns = std::min(b.declared.value_or(0), static_cast<int>(kMaxScanLogLabels));
    std::vector<std::string> all_labels;
    if (b.labels) {
      all_labels = wide_split(*b.labels);
      // Labels written with single blanks, as "Energy I0 I1" under "#N 3", come out of the wide
      // split as one label and out of the split below as three. When neither count fits, the
      // columns stay unnamed and the wide split is still kept in extras.
      if (static_cast<int>(all_labels.size()) != s.columns) {
        std::vector<std::string> words;
        for (const std::string_view w : split_words(*b.labels))
          if (words.size() < kMaxScanLogLabels) words.emplace_back(w);
        if (static_cast<int>(words.size()) == s.columns) all_labels = std::move(words);
      }
    }
    const auto n = static_cast<std::size_t>(std::max(s.columns, 0));
    if (all_labels.size() == n)
      s.labels = all_labels;
    else
      s.labels.assign(n, "");
    s.units.assign(n, "");
    for (const std::string* c : {&b.comment, &file_comment}) {
      if (!c->empty()) {
        s.title = clean_title(*c);
        break;
      }
    }
    // The file's lines come first, so an edge energy stated there wins over one in the scan's own
    // header.
    std::vector<HeaderLine> header = file_header;
    header.insert(header.end(), b.header.begin(), b.header.end());
    s.edge = stated_edge(RawFile{}, header);
    Json extras;
    extras["scan"] = s.number;
    extras["command"] = s.name;
    if (!b.date.empty()) extras["date"] = b.date;
    if (!b.count_time.empty()) extras["count_time"] = b.count_time;
    extras["labels"] = all_labels;
    s.extras = std::move(extras);
    out.scans.push_back(std::move(s));
    cur.reset();
  };

  std::string_view text = source.bytes;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int number = 0;
  std::string_view rest;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view line = line_at(text, pos);
    // Blank lines are counted too, so that messages give the line's place in the file.
    ++number;
    const std::string_view t = trim(line);
    if (t.empty()) continue;
    if (control(t, "#S", rest)) {
      finish();
      cur.emplace();
      const std::size_t blank = rest.find_first_of(" \t");
      cur->scan.number = whole_number(rest.substr(0, blank)).value_or(0);
      cur->scan.name = blank == std::string_view::npos ? "" : std::string(trim(rest.substr(blank)));
      if (cur->scan.number == 0)
        cur->scan.problem = "line " + std::to_string(number) + ": the #S line names no scan number";
      continue;
    }
    // The scan ends here and the line falls through to the file header below.
    if (cur && (control(t, "#F", rest) || control(t, "#E", rest))) finish();  // a new file header
    if (!cur) {
      if (t.starts_with('#')) {
        file_header.push_back({number, std::string(line)});
        if (file_comment.empty() && control(t, "#C", rest) && !is_rule(rest)) file_comment = rest;
      }
      continue;  // anything else outside a scan is no part of one
    }
    Building& b = *cur;
    if (b.in_mca || t.starts_with('@')) {
      // Each line decides about the next: of "@A 1 2\", "3 4\" and "5 6" all three are passed
      // over, and the last, having no backslash, ends the run.
      b.in_mca = t.ends_with('\\');
      continue;
    }
    if (t.starts_with('#')) {
      b.header.push_back({number, std::string(line)});
      if (control(t, "#N", rest)) {
        // A valid #N is taken only while no row is stored, since the stored rows already have
        // their width. An unreadable one becomes the scan's problem, which also keeps out the rows
        // after it.
        const auto n = whole_number(rest.substr(0, rest.find_first_of(" \t")));
        if (!n || *n < 1) {
          if (!b.scan.problem)
            b.scan.problem = scan_name(b.scan) + ": line " + std::to_string(number) + ": #N states no number of columns";
        } else if (b.scan.values.empty()) {
          b.declared = *n;
        }
      } else if (control(t, "#L", rest)) {
        // The last #L counts, whereas #C, #D and #T keep the first one that says something.
        b.labels = std::string(rest);
      } else if (control(t, "#C", rest)) {
        if (b.comment.empty() && b.scan.values.empty() && !is_rule(rest)) b.comment = rest;  // the scan's header
      } else if (control(t, "#D", rest)) {
        if (b.date.empty()) b.date = rest;
      } else if (control(t, "#T", rest)) {
        if (b.count_time.empty()) b.count_time = rest;
      }
      continue;
    }
    add_row(b, t, number);
  }
  finish();
  return out;
}

// A scan with a problem is still listed, with the reason on a line of its own; its points are the
// rows stored before the problem.
std::string scanlog_listing_text(const ScanSource& source) {
  std::string out;
  for (const Scan& s : source.scans) {
    out += "scan " + std::to_string(s.number) + ": " + std::to_string(s.rows()) +
           (s.rows() == 1 ? " point" : " points") + (s.name.empty() ? "" : ", " + shown(s.name, 80)) + "\n";
    out += "  columns: " + (s.columns > 0 ? column_list(s) : std::string("none")) + "\n";
    if (s.problem) out += "  not readable: " + *s.problem + "\n";
  }
  return out;
}

// The labels here are one per column, "" where unnamed, so they can differ from the list in the
// scan's extras.
std::string scanlog_listing_json(const ScanSource& source) {
  Json out = Json::array();
  for (const Scan& s : source.scans) {
    Json o;
    o["scan"] = s.number;
    o["command"] = s.name;
    o["points"] = s.rows();
    o["labels"] = s.labels;
    out.push_back(std::move(o));
  }
  return record_text(out);
}

}  // namespace chiextract::beamline
