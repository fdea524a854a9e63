#pragma once
// The formatted lines of the run: echo, search and measures lines, and the
// two table headers.
#include <array>
#include <cassert>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/input_files.hpp"

namespace chiextract::detail {

// A formatted line assembled in place, so that logging the lines of a
// search allocates nothing. The longest line of the program is a table
// header of 178 characters.
class Line {
 public:
  static constexpr std::size_t kCapacity = 256;

  Line& operator<<(std::string_view part) {
    assert(size_ + part.size() <= kCapacity);
    for (const char c : part) text_[size_++] = c;
    return *this;
  }
  std::string_view view() const { return {text_.data(), size_}; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }
  friend bool operator==(const Line& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const Line& line) { return out << line.view(); }

 private:
  std::array<char, kCapacity> text_{};
  std::size_t size_ = 0;
};

// One figure of a formatted line: the label written just before it, the
// column (from 0) where the figure starts, its width and, for a fixed-point
// figure, its decimals. The writers below lay the figures out from these
// and the readers of logs and tables take them back from the same places.
struct LineField {
  std::string_view label;
  std::size_t at;
  int width;
  int decimals = 0;
  constexpr std::size_t end() const { return at + static_cast<std::size_t>(width); }
};

// True when each field starts right after its label, which starts where the
// field before it ends (the first label at column `start`).
template <class... Fields>
constexpr bool end_to_end(std::size_t start, const Fields&... fields) {
  bool laid = true;
  std::size_t next = start;
  for (const LineField& f : {fields...}) {
    laid = laid && f.at == next + f.label.size();
    next = f.end();
  }
  return laid;
}

// The echo: "FNAME=" and the first 11 characters of FNAME, then the other
// seven parameters; 112 characters.
struct EchoLayout {
  LineField FNAME, X1, X2, XX1, XX2, FLAT, KPOWER, S;
};
inline constexpr EchoLayout kEchoLine{{"FNAME=", 6, 11},
                                      {"  X1=", 22, 4, 1},
                                      {"  X2=", 31, 6, 1},
                                      {"  XX1=", 43, 6, 1},
                                      {"  XX2=", 55, 6, 1},
                                      {"  FLAT=", 68, 4, 2},
                                      {"  POWER OF K=", 85, 3},
                                      {"  INIT. PARAMETER =", 107, 5, 4}};

// A pass of the search: " L=.. J=. S=....... B=....... 0.02*D=.......",
// 48 characters.
struct SearchLayout {
  LineField L, J, S, B, DLIM;
};
inline constexpr SearchLayout kSearchLine{
    {" L=", 3, 2}, {"  J=", 9, 1}, {"  S=", 14, 7, 6}, {"  B=", 25, 7, 5}, {"  0.02*D=", 41, 7, 5}};

// The measures of a transform: " HR=... HM=... HN=... 0.05*HM=... HR-HN=...",
// 67 characters.
struct MeasuresLayout {
  LineField HR, HM, HN, HMLIM, HRDIF;
};
inline constexpr MeasuresLayout kMeasuresLine{{" HR=", 4, 7, 3},
                                              {"  HM=", 16, 7, 3},
                                              {"  HN=", 28, 7, 3},
                                              {"  0.05*HM=", 45, 7, 3},
                                              {"  HR-HN=", 60, 7, 3}};

// The header of FT.DAT, CHI.DAT and CHIKN.DAT: the title padded to 128, the
// four window corners (1/A) and KPOWER; 178 characters.
struct WindowHeaderLayout {
  LineField title;
  std::array<LineField, 4> corners;
  LineField KPOWER;
};
inline constexpr WindowHeaderLayout kWindowHeader{
    {"", 0, kTitleLength},
    {{{" HANN. WIN.:", 140, 6, 3}, {"-", 147, 6, 3}, {",", 154, 6, 3}, {"-", 161, 6, 3}}},
    {"/A  PWR = ", 177, 1}};

// The header of BGR.DAT: the title padded to 128, the analysis range (1/A)
// and the S of the fit; 172 characters.
struct RangeHeaderLayout {
  LineField title, kmin, kmax, S;
};
inline constexpr RangeHeaderLayout kRangeHeader{{"", 0, kTitleLength},
                                                {" SMOOTHED RANGE:", 144, 6, 3},
                                                {"-", 151, 6, 3},
                                                {" 1/A  S=", 165, 7, 5}};

static_assert(end_to_end(0, kEchoLine.FNAME, kEchoLine.X1, kEchoLine.X2, kEchoLine.XX1,
                         kEchoLine.XX2, kEchoLine.FLAT, kEchoLine.KPOWER, kEchoLine.S) &&
              kEchoLine.S.end() == 112);
static_assert(end_to_end(0, kSearchLine.L, kSearchLine.J, kSearchLine.S, kSearchLine.B,
                         kSearchLine.DLIM) &&
              kSearchLine.DLIM.end() == 48);
static_assert(end_to_end(0, kMeasuresLine.HR, kMeasuresLine.HM, kMeasuresLine.HN,
                         kMeasuresLine.HMLIM, kMeasuresLine.HRDIF) &&
              kMeasuresLine.HRDIF.end() == 67);
static_assert(end_to_end(0, kWindowHeader.title, kWindowHeader.corners[0],
                         kWindowHeader.corners[1], kWindowHeader.corners[2],
                         kWindowHeader.corners[3], kWindowHeader.KPOWER) &&
              kWindowHeader.KPOWER.end() == 178);
static_assert(end_to_end(0, kRangeHeader.title, kRangeHeader.kmin, kRangeHeader.kmax,
                         kRangeHeader.S) &&
              kRangeHeader.S.end() == 172);

// The text of field f in a line written with its layout; empty when the
// line is too short to hold it.
inline std::string_view field_text(std::string_view line, const LineField& f) {
  return line.size() < f.end() ? std::string_view() : line.substr(f.at, f.end() - f.at);
}

// The lines of a text, each without its LF (a CR before it is kept); a
// final LF starts no further line.
std::vector<std::string_view> text_lines(std::string_view text);

// The echo (kEchoLine) of all eight parameters; s32 is the float copy of S.
Line echo_line(const ParameterRecord& par, float s32);

// A search line (kSearchLine).
Line search_line(int l, int j, float s32, float b, float dlim);

// A measures line (kMeasuresLine).
Line measures_line(float hr, float hm, float hn, float hmlim, float hrdif);

// The window header (kWindowHeader).
Line window_header(std::span<const char> title, const std::array<float, 4>& win,
                          int kpower);

// The range header (kRangeHeader).
Line range_header(std::span<const char> title, float kmin, float kmax, float s32);

}  // namespace chiextract::detail
