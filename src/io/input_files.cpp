#include "io/input_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "io/fields.hpp"
#include "io/free_format.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

// An input file is read whole; anything larger than this is no spectrum
// (1000 points take some 30 KB) and is refused before it fills the memory,
// whatever it is (a huge file, /dev/zero).
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

constexpr std::size_t kShownExtra = 40;  // characters of an ignored value quoted

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first value-like text in `rest` (anything but blanks, tabs and
// commas, up to a slash), or empty.
std::string_view first_word(std::string_view rest) {
  const std::size_t start = rest.find_first_not_of(" \t,");
  if (start == std::string_view::npos || rest[start] == '/') return {};
  const std::size_t end = rest.find_first_of(" \t,", start);
  return rest.substr(start, std::min(end, rest.size()) - start);
}

// The ignored values after PARFILE's eighth: on the read's last record, or
// on a later one. Empty when there is none.
std::string extra_values(const FreeFormatInput& in, std::size_t& line) {
  line = in.last_line;
  if (const std::string_view w = first_word(in.rest); !w.empty()) return std::string(w);
  std::size_t at = in.next;
  for (line = in.next_line; at < in.text.size(); ++line) {
    const std::size_t lf = std::min(in.text.find('\n', at), in.text.size());
    std::string_view record = in.text.substr(at, lf - at);
    if (record.ends_with('\r')) record.remove_suffix(1);
    if (const std::string_view w = first_word(record); !w.empty()) return std::string(w);
    at = lf + 1;
  }
  return {};
}

// A comma between two digits, as in "0,5", when the text holds one.
std::string_view decimal_comma(std::string_view text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != ',' || !is_digit(text[i - 1]) || !is_digit(text[i + 1])) continue;
    std::size_t start = i, end = i + 1;
    while (start > 0 && (is_digit(text[start - 1]) || text[start - 1] == '.')) --start;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    return text.substr(start, end - start);
  }
  return {};
}

std::string extra_values_warning(std::string_view file, const FreeFormatInput& in,
                                 const ParameterRecord& par) {
  std::size_t line = 0;
  const std::string extra = extra_values(in, line);
  if (extra.empty()) return {};
  std::string w = "Warning: " + std::string(file) + " holds more than the eight values read: '" +
                  extra.substr(0, kShownExtra) + (extra.size() > kShownExtra ? "..." : "") +
                  "' on line " + std::to_string(line) + " and what follows are ignored";
  const std::string_view comma = decimal_comma(in.text.substr(0, in.next));
  if (!comma.empty())
    w += ". A comma separates values, so a decimal comma splits a number in two ('" +
         std::string(comma) + "' reads as two values): the values read are X1=" +
         shortest_text(par.X1) + " X2=" + shortest_text(par.X2) + " XX1=" +
         shortest_text(par.XX[0]) + " XX2=" + shortest_text(par.XX[1]) + " FLAT=" +
         shortest_text(par.FLAT) + " KPOWER=" + std::to_string(par.KPOWER) + " S=" +
         shortest_text(par.S) + "; write decimals with a point";
  return w;
}

// A spectrum written with decimal commas: no decimal point in its points
// and a comma between two digits, as in "-198,5000", which reads as two
// values, so that every point pairs the wrong numbers. Empty otherwise
// (points separated by commas, "1.5,2.0", are fine).
std::string decimal_comma_warning(std::string_view file, std::string_view points) {
  if (points.find('.') != std::string_view::npos) return {};
  const std::string_view comma = decimal_comma(points);
  if (comma.empty()) return {};
  return "Warning: file " + std::string(file) + ": a comma separates values, so a decimal comma "
         "splits a number in two ('" + std::string(comma) + "' reads as two values) and the "
         "points pair the wrong numbers; write decimals with a point";
}

// "line 300 holds one number; its pair continues on line 301, ...".
std::string lone_value_warning(std::string_view file, const FreeFormatInput& in) {
  return "Warning: file " + std::string(file) + ": line " + std::to_string(in.first_line) +
         " holds one number; its pair continues on line " + std::to_string(in.last_line) +
         ", whose other value is skipped, so the points from line " +
         std::to_string(in.first_line) + " on pair numbers of different records (is a value "
         "missing on line " + std::to_string(in.first_line) + "?)";
}

}  // namespace

std::string read_text_file(const std::string& path, std::string_view shown_name) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw file_error("opening", shown_name, "it is a directory");
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) throw file_error("opening", shown_name, "no such file, or it cannot be opened");
  std::string content;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    content.append(buf, in.gcount());
    if (content.size() > kMaxFileBytes)
      throw file_error("reading", shown_name,
                       "it is larger than " + std::to_string(kMaxFileBytes >> 20) +
                           " MiB, far more than a spectrum of 1000 points needs");
  }
  if (in.bad()) throw file_error("reading", shown_name, "the file cannot be read");
  return content;
}

void read_parameters(std::string_view text, ParameterRecord& par, std::string_view file,
                     ReadingNotes* notes) {
  static constexpr ValueKind kinds[] = {ValueKind::text,   ValueKind::real32, ValueKind::real32,
                                        ValueKind::real32, ValueKind::real32, ValueKind::real32,
                                        ValueKind::integer, ValueKind::real64};
  FreeValue v[std::size(kinds)];
  FreeFormatInput in{text, 0, file};
  if (read_values(in, kinds, v) == ReadEnd::end_of_file)
    throw file_error("reading", file, "it ends before all eight values are read");
  if (v[0].present) store_text(v[0].text, par.FNAME);
  if (notes && v[0].present && v[0].text.size() > static_cast<std::size_t>(kFileNameLength))
    notes->name_as_written = v[0].text;
  float* const reals[] = {&par.X1, &par.X2, &par.XX[0], &par.XX[1], &par.FLAT};
  for (int i = 0; i < 5; ++i)
    if (v[1 + i].present) *reals[i] = v[1 + i].real32;
  if (v[6].present) par.KPOWER = v[6].integer;
  if (v[7].present) par.S = v[7].real64;
  if (notes)
    if (std::string w = extra_values_warning(file, in, par); !w.empty())
      notes->warnings.push_back(std::move(w));
}

void read_spectrum(std::string_view text, std::string_view file, SpectrumRecord& sp,
                   ReadingNotes* notes) {
  FreeFormatInput in{text, 0, file};
  {
    static constexpr ValueKind kinds[] = {ValueKind::text};
    FreeValue title[1];
    ReadEnd end = ReadEnd::complete;
    try {
      end = read_values(in, kinds, title);
    } catch (const RunError& e) {
      // A header of comment lines: most likely the beamline's own file.
      if (!text.starts_with('#')) throw;
      throw RunError(std::string(e.what()) +
                     "; the file looks like a raw beamline file (its first line is a '#' "
                     "comment): chiextract-prep makes a spectrum and a PARFILE of it");
    }
    if (end == ReadEnd::end_of_file)
      throw file_error("reading", file, "the file ends before its title is read");
    if (title[0].present) store_text(title[0].text, sp.TITLE);
  }
  if (notes) {
    std::string w = decimal_comma_warning(file, in.text.substr(in.next));
    if (!w.empty()) notes->warnings.push_back(std::move(w));
  }
  static constexpr ValueKind kinds[] = {ValueKind::real32, ValueKind::real32};
  FreeValue point[2];
  bool lone_seen = false;  // only the first lost value is named
  int i = 0;
  for (;; ++i) {
    if (read_values(in, kinds, point) == ReadEnd::end_of_file) break;
    if (i >= kMaxPoints)
      throw file_error("reading", file,
                       "it holds more points than the limit of " +
                           std::to_string(kMaxPoints) + " points");
    // A null value leaves the element as it was (0).
    if (point[0].present) sp.XD[i] = point[0].real32;
    if (point[1].present) sp.MU[i] = point[1].real32;
    if (notes && !lone_seen && in.first_line != in.last_line && !first_word(in.rest).empty()) {
      notes->warnings.push_back(lone_value_warning(file, in));
      lone_seen = true;
    }
  }
  sp.NPTS = i;
}

}  // namespace chiextract::detail
