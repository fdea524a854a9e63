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

// The lines of a text, each without its LF (a CR before it is kept); a
// final LF starts no further line.
std::vector<std::string_view> text_lines(std::string_view text);

// "FNAME=..." with all eight parameters, 112 characters; s32 is the float
// copy of S.
Line echo_line(const Parameters& par, float s32);

// " L=.. J=. S=....... B=....... 0.02*D=.......", 48 characters.
Line search_line(int l, int j, float s32, float b, float dlim);

// " HR=... HM=... HN=... 0.05*HM=... HR-HN=...", 67 characters.
Line measures_line(float hr, float hm, float hn, float hmlim, float hrdif);

// Title padded to 128, " HANN. WIN.:", the four corners, "/A  PWR = n":
// 178 characters.
Line window_header(std::span<const char> title, const std::array<float, 4>& win,
                          int kpower);

// Title padded to 128, " SMOOTHED RANGE:kmin-kmax 1/A  S=.....": 172 characters.
Line range_header(std::span<const char> title, float kmin, float kmax, float s32);

}  // namespace chiextract::detail
