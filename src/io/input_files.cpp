#include "io/input_files.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "io/free_format.hpp"
#include "io/run_error.hpp"

namespace {

// An input file is read whole; anything larger than this is no spectrum
// (1000 points take some 30 KB) and is refused before it fills the memory,
// whatever it is (a huge file, /dev/zero).
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

template <std::size_t N>
void store_text(const std::string& text, std::array<char, N>& out) {
  out.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), N), out.begin());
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

void read_parameters(std::string_view text, Parameters& par) {
  static constexpr ValueKind kinds[] = {ValueKind::text,   ValueKind::real32, ValueKind::real32,
                                        ValueKind::real32, ValueKind::real32, ValueKind::real32,
                                        ValueKind::integer, ValueKind::real64};
  FreeValue v[std::size(kinds)];
  FreeFormatInput in{text, 0, "PARFILE"};
  if (read_values(in, kinds, v) == ReadEnd::end_of_file)
    throw file_error("reading", "PARFILE", "it ends before all eight values are read");
  if (v[0].present) store_text(v[0].text, par.FNAME);
  float* const reals[] = {&par.X1, &par.X2, &par.XX[0], &par.XX[1], &par.FLAT};
  for (int i = 0; i < 5; ++i)
    if (v[1 + i].present) *reals[i] = v[1 + i].real32;
  if (v[6].present) par.KPOWER = v[6].integer;
  if (v[7].present) par.S = v[7].real64;
}

void read_spectrum(std::string_view text, std::string_view file, Spectrum& sp) {
  FreeFormatInput in{text, 0, file};
  {
    static constexpr ValueKind kinds[] = {ValueKind::text};
    FreeValue title[1];
    if (read_values(in, kinds, title) == ReadEnd::end_of_file)
      throw file_error("reading", file, "the file ends before its title is read");
    if (title[0].present) store_text(title[0].text, sp.TITLE);
  }
  static constexpr ValueKind kinds[] = {ValueKind::real32, ValueKind::real32};
  FreeValue point[2];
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
  }
  sp.NPTS = i;
}

std::string trimmed_name(std::span<const char> name) {
  std::size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name.data(), n);
}
