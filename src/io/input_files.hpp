#pragma once
// PARFILE and the spectrum file.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/constants.hpp"

namespace chiextract::detail {

inline constexpr int kPromptNameLength = 80;  // a name from argv or keyboard

// A text variable as a run starts: all blanks.
template <std::size_t N>
constexpr std::array<char, N> blank_text() {
  std::array<char, N> text{};
  text.fill(' ');
  return text;
}

// A text variable set from `text`: cut to N characters, padded with blanks.
template <std::size_t N>
void store_text(std::string_view text, std::array<char, N>& out) {
  out.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), out.begin());
}

// The run's records of PARFILE and of the spectrum, fixed-width as the run
// keeps them: FNAME and TITLE blank-padded, room for kMaxPoints points. The
// library's Parameters and Spectrum become these and come back from them
// through io/records.hpp.
struct ParameterRecord {
  std::array<char, kFileNameLength> FNAME = blank_text<kFileNameLength>();
  float X1 = 0, X2 = 0;
  std::array<float, 2> XX{};  // XX1, XX2
  float FLAT = 0;
  int KPOWER = 0;
  double S = 0;
};

struct SpectrumRecord {
  std::array<char, kTitleLength> TITLE = blank_text<kTitleLength>();
  std::array<float, kMaxPoints> XD{};
  std::array<float, kMaxPoints> MU{};
  int NPTS = 0;
};

// The whole content of a text file; throws RunError naming `shown_name` when
// it cannot be opened or read (missing, a directory, unreadable) or holds
// more than 64 MiB.
std::string read_text_file(const std::string& path, std::string_view shown_name);

// What reading an input file found that the run accepts but a user should
// hear of, and the file name PARFILE writes before it is cut to 16
// characters.
struct ReadingNotes {
  std::vector<std::string> warnings;  // whole lines, "Warning: ..."
  std::string name_as_written;
};

// Reads the eight parameters from PARFILE's text into par; null values keep
// what par held. Throws RunError naming `file` when the text ends early or
// a value does not fit its variable. Values beyond the eight (the rest of
// the last record and any later record) are ignored with a warning in
// `notes`, which says how a decimal comma reads when the text holds one.
void read_parameters(std::string_view text, ParameterRecord& par, std::string_view file = "PARFILE",
                     ReadingNotes* notes = nullptr);

// Reads the title and the points from a spectrum file's text into sp; a
// final incomplete point is not counted. Throws RunError naming `file` when
// the title is missing or unquoted, a value is not a number, or a 1001st
// complete point arrives. A point whose first record holds one number and
// whose second number comes from a record that holds more (a value lost:
// the pairs shift from there on) is read as the free format reads it, with
// a warning in `notes` naming the first such record.
void read_spectrum(std::string_view text, std::string_view file, SpectrumRecord& sp,
                   ReadingNotes* notes = nullptr);

}  // namespace chiextract::detail
