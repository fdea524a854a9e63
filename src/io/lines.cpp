/*
 * Each line builder walks one of the header's layouts and hands its fields to put, which appends
 * label and figure to a fixed-size Line. The code here never reads a field's column: figures land
 * in place because the calls follow the layout's order and each figure fills its width. text_lines
 * works the other way, cutting a text back into lines.
 */
#include "io/lines.hpp"

#include "io/fields.hpp"

namespace chiextract::detail {

namespace {

std::string_view as_text(std::span<const char> text) { return {text.data(), text.size()}; }

// Field f after its label: a text, an integer, a fixed-point figure.
void put(Line& line, const LineField& f, std::string_view text) {
  line << f.label << text_field(text, f.width);
}
// The argument's type picks the overload; decimals count only for a float.
void put(Line& line, const LineField& f, int v) { line << f.label << integer_field(v, f.width); }
void put(Line& line, const LineField& f, float v) {
  line << f.label << fixed_field(v, f.width, f.decimals);
}

}  // namespace

// "a\n\nb" gives "a", "" and "b", and an empty text gives no lines. The views point into text,
// which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Line echo_line(const ParameterRecord& par, float s32) {
  const EchoLayout& f = kEchoLine;
  Line line;
  put(line, f.FNAME, as_text(par.FNAME));
  put(line, f.X1, par.X1);
  put(line, f.X2, par.X2);
  put(line, f.XX1, par.XX[0]);
  put(line, f.XX2, par.XX[1]);
  put(line, f.FLAT, par.FLAT);
  put(line, f.KPOWER, par.KPOWER);
  // par.S is a double, which fits the int and float overloads equally well and would not compile;
  // the float copy selects the fixed-point one.
  put(line, f.S, s32);
  return line;
}

Line search_line(int l, int j, float s32, float b, float dlim) {
  const SearchLayout& f = kSearchLine;
  Line line;
  put(line, f.L, l);
  put(line, f.J, j);
  put(line, f.S, s32);
  put(line, f.B, b);
  put(line, f.DLIM, dlim);
  return line;
}

Line measures_line(float hr, float hm, float hn, float hmlim, float hrdif) {
  const MeasuresLayout& f = kMeasuresLine;
  Line line;
  put(line, f.HR, hr);
  put(line, f.HM, hm);
  put(line, f.HN, hn);
  put(line, f.HMLIM, hmlim);
  put(line, f.HRDIF, hrdif);
  return line;
}

Line window_header(std::span<const char> title, const std::array<float, 4>& win, int kpower) {
  const WindowHeaderLayout& f = kWindowHeader;
  Line line;
  put(line, f.title, as_text(title));
  // The labels hold the punctuation, so the corners read win[0]-win[1],win[2]-win[3].
  for (std::size_t i = 0; i < win.size(); ++i) put(line, f.corners[i], win[i]);
  put(line, f.KPOWER, kpower);
  return line;
}

Line range_header(std::span<const char> title, float kmin, float kmax, float s32) {
  const RangeHeaderLayout& f = kRangeHeader;
  Line line;
  put(line, f.title, as_text(title));
  put(line, f.kmin, kmin);
  put(line, f.kmax, kmax);
  put(line, f.S, s32);
  return line;
}

}  // namespace chiextract::detail
