#include "io/lines.hpp"

#include "io/format.hpp"

namespace chiextract::detail {

namespace {

constexpr int kEchoNameWidth = 11;  // the echo shows the first 11 characters of FNAME

std::string_view as_text(std::span<const char> text) { return {text.data(), text.size()}; }

}  // namespace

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

Line echo_line(const Parameters& par, float s32) {
  Line line;
  line << "FNAME=" << text_field(as_text(par.FNAME), kEchoNameWidth) << "  X1="
       << fixed_field(par.X1, 4, 1) << "  X2=" << fixed_field(par.X2, 6, 1) << "  XX1="
       << fixed_field(par.XX[0], 6, 1) << "  XX2=" << fixed_field(par.XX[1], 6, 1) << "  FLAT="
       << fixed_field(par.FLAT, 4, 2) << "  POWER OF K=" << integer_field(par.KPOWER, 3)
       << "  INIT. PARAMETER =" << fixed_field(s32, 5, 4);
  return line;
}

Line search_line(int l, int j, float s32, float b, float dlim) {
  Line line;
  line << " L=" << integer_field(l, 2) << "  J=" << integer_field(j, 1) << "  S="
       << fixed_field(s32, 7, 6) << "  B=" << fixed_field(b, 7, 5) << "  0.02*D="
       << fixed_field(dlim, 7, 5);
  return line;
}

Line measures_line(float hr, float hm, float hn, float hmlim, float hrdif) {
  Line line;
  line << " HR=" << fixed_field(hr, 7, 3) << "  HM=" << fixed_field(hm, 7, 3) << "  HN="
       << fixed_field(hn, 7, 3) << "  0.05*HM=" << fixed_field(hmlim, 7, 3) << "  HR-HN="
       << fixed_field(hrdif, 7, 3);
  return line;
}

Line window_header(std::span<const char> title, const std::array<float, 4>& win, int kpower) {
  Line line;
  line << text_field(as_text(title), kTitleLength) << " HANN. WIN.:" << fixed_field(win[0], 6, 3)
       << "-" << fixed_field(win[1], 6, 3) << "," << fixed_field(win[2], 6, 3) << "-"
       << fixed_field(win[3], 6, 3) << "/A  " << "PWR = " << integer_field(kpower, 1);
  return line;
}

Line range_header(std::span<const char> title, float kmin, float kmax, float s32) {
  Line line;
  line << text_field(as_text(title), kTitleLength) << " SMOOTHED RANGE:"
       << fixed_field(kmin, 6, 3) << "-" << fixed_field(kmax, 6, 3) << " 1/A  " << "S="
       << fixed_field(s32, 7, 5);
  return line;
}

}  // namespace chiextract::detail
