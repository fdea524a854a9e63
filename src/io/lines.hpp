#pragma once
// The formatted lines of the run: echo, search and measures lines, and the
// two table headers.
#include <array>
#include <span>
#include <string>

#include "io/input_files.hpp"

// "FNAME=..." with all eight parameters, 112 characters; s32 is the float
// copy of S.
std::string echo_line(const Parameters& par, float s32);

// " L=.. J=. S=....... B=....... 0.02*D=.......", 48 characters.
std::string search_line(int l, int j, float s32, float b, float dlim);

// " HR=... HM=... HN=... 0.05*HM=... HR-HN=...", 67 characters.
std::string measures_line(float hr, float hm, float hn, float hmlim, float hrdif);

// Title padded to 128, " HANN. WIN.:", the four corners, "/A  PWR = n":
// 178 characters.
std::string window_header(std::span<const char> title, const std::array<float, 4>& win,
                          int kpower);

// Title padded to 128, " SMOOTHED RANGE:kmin-kmax 1/A  S=.....": 172 characters.
std::string range_header(std::span<const char> title, float kmin, float kmax, float s32);
