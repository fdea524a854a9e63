#include "readers/text/header_info.hpp"

#include <cmath>

#include "readers/energy_units.hpp"
#include "readers/numbers.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The edge energy of a value text: a number, keV when followed by "keV"
// or below 100.
std::optional<double> edge_value(std::string_view text) {
  const auto words = split_fields(text);
  if (words.empty()) return std::nullopt;
  const auto v = parse_number(words[0]);
  if (!v || !std::isfinite(*v) || !(*v > 0)) return std::nullopt;
  const bool kev = (words.size() > 1 && lower(words[1]) == "kev") || *v < kKeVBelow;
  return kev ? *v * 1000.0 : *v;
}

// The number after "E0=" or "E0:" in a line, if any.
std::optional<double> e0_in_line(std::string_view line) {
  for (std::size_t p = 0; p + 2 <= line.size(); ++p) {
    if (!((line[p] == 'E' || line[p] == 'e') && line[p + 1] == '0')) continue;
    if (p > 0 && is_name_char(line[p - 1])) continue;
    std::size_t q = p + 2;
    while (q < line.size() && line[q] == ' ') ++q;
    if (q >= line.size() || (line[q] != '=' && line[q] != ':')) continue;
    return edge_value(line.substr(q + 1));
  }
  return std::nullopt;
}

}  // namespace

std::string clean_title(std::string_view text) {
  std::string out;
  for (const char c : trim(text)) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 0x20 || b == 0x7F ? ' ' : c);
  }
  return std::string(trim(utf8_prefix(out, static_cast<std::size_t>(kTitleLength))));
}

std::optional<StatedEdge> stated_edge(const RawFile& file, const std::vector<HeaderLine>& header) {
  if (const auto v = file.field("Scan.edge_energy"))
    if (const auto e = edge_value(*v)) return StatedEdge{*e, "Scan.edge_energy"};
  for (const RawField& f : file.fields) {
    const std::string n = lower(f.name);
    const std::size_t dot = n.rfind('.');
    const std::string member = dot == std::string::npos ? n : n.substr(dot + 1);
    if (member != "e0" && member != "edge_energy") continue;
    if (const auto e = edge_value(f.value)) return StatedEdge{*e, f.name};
  }
  for (const HeaderLine& h : header) {
    if (const auto e = e0_in_line(h.text))
      return StatedEdge{*e, "line " + std::to_string(h.line)};
  }
  return std::nullopt;
}

namespace {

// A d spacing of a value text: a number and its unit (Angstrom when none),
// `times` the spacing, or hc/2d in eV.
enum class SpacingForm { d, twice_d, hc_over_2d };

std::optional<double> spacing_value(std::string_view text, SpacingForm form) {
  const auto words = split_words(text);
  if (words.empty()) return std::nullopt;
  const auto v = parse_number(words[0]);
  if (!v || !std::isfinite(*v) || !(*v > 0)) return std::nullopt;
  double d = *v;
  if (form == SpacingForm::hc_over_2d) {
    d = kHcEVAngstrom / (2.0 * *v);
  } else {
    const std::string unit = words.size() > 1 ? lower(words[1]) : "";
    const bool angstrom = unit.empty() || unit == "a" || unit == "ang" || unit == "angstrom" || unit == "\xc3\x85";
    if (unit == "nm") d *= 10.0;
    else if (!angstrom && !parse_number(unit)) return std::nullopt;  // another unit (a number: another value)
    if (form == SpacingForm::twice_d) d /= 2.0;
  }
  if (!(d >= kFewestAngstrom && d <= kMostAngstrom)) return std::nullopt;
  return d;
}

// The ways a header line names a d spacing: the key (lower case), what its
// value is, and whether ':' may stand for '=' after it.
struct SpacingKey {
  std::string_view key;
  SpacingForm form;
  bool colon;
};
constexpr SpacingKey kSpacingKeys[] = {{"d_spacing", SpacingForm::d, true},
                                       {"dspacing", SpacingForm::d, true},
                                       {"d-spacing", SpacingForm::d, true},
                                       {"hc/2d", SpacingForm::hc_over_2d, false},
                                       {"2d", SpacingForm::twice_d, false},
                                       {"d", SpacingForm::d, false}};

// A d spacing a header line states, if any: a key standing as a word of
// its own (a family name and a dot may come before it), then blanks and
// = (or :), then the value.
std::optional<double> spacing_in_line(std::string_view text) {
  const std::string line = lower(text);
  for (const SpacingKey& k : kSpacingKeys) {
    for (std::size_t at = line.find(k.key); at != std::string::npos; at = line.find(k.key, at + 1)) {
      const std::size_t end = at + k.key.size();
      const bool family = k.colon && at > 0 && line[at - 1] == '.';
      if (at > 0 && !family && (is_name_char(line[at - 1]) || line[at - 1] == '/' || line[at - 1] == '.')) continue;
      if (end < line.size() && is_name_char(line[end])) continue;
      std::size_t q = end;
      while (q < line.size() && (line[q] == ' ' || line[q] == '\t')) ++q;
      if (q >= line.size() || !(line[q] == '=' || (k.colon && line[q] == ':'))) continue;
      if (const auto d = spacing_value(text.substr(q + 1), k.form)) return d;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> stated_dspacing(const RawFile& file, const std::vector<HeaderLine>& header) {
  for (const char* name : {"Mono.d_spacing", "Mono.dspacing", "Monochromator.d_spacing",
                           "Monochromator.dspacing"}) {
    if (const auto v = file.field(name)) {
      const auto words = split_fields(*v);
      if (words.empty()) continue;
      const auto d = parse_number(words[0]);
      if (d && std::isfinite(*d) && *d > 0) return *d;
    }
  }
  for (const HeaderLine& h : header)
    if (const auto d = spacing_in_line(h.text)) return d;
  return std::nullopt;
}

namespace {

// One of the scan log's file lines, which name no sample: #F the file's own path,
// #E its epoch, #D its date.
bool scanlog_file_line(std::string_view line) {
  const std::string_view t = trim(line);
  for (const std::string_view mark : {"#F", "#E", "#D"})
    if (t == mark || (t.starts_with(mark) && (t[2] == ' ' || t[2] == '\t'))) return true;
  return false;
}

}  // namespace

std::string spectrum_title(const RawFile& file, const std::vector<HeaderLine>& header,
                           std::string_view fallback) {
  if (const auto v = file.field("Sample.name")) {
    std::string t = clean_title(*v);
    if (!t.empty()) return t;
  }
  if (file.kind == FileKind::xdi) {
    for (const std::string& c : file.comments) {
      std::string t = clean_title(c);
      if (!t.empty()) return t;
    }
  } else {
    // A field naming the sample ("#%name: Cu foil 10K", "Sample: ..."),
    // else the first header line.
    for (const HeaderLine& h : header) {
      const std::string_view body = strip_comment(h.text);
      const std::size_t colon = body.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string key = lower(trim(body.substr(0, colon)));
      if (key != "name" && key != "sample" && key != "sample name" && key != "sample.name") continue;
      std::string t = clean_title(body.substr(colon + 1));
      if (!t.empty()) return t;
    }
    for (const HeaderLine& h : header) {
      if (scanlog_file_line(h.text)) continue;
      std::string t = clean_title(strip_comment(h.text));
      if (!is_rule(t)) return t;  // a rule of dashes is no title
    }
  }
  return clean_title(fallback);
}

}  // namespace chiextract::beamline
