// libFuzzer harness of the free-format reader.
//
// The input is the bytes of one file. Each iteration reads them three ways:
// as PARFILE (read_parameters), as a spectrum file (read_spectrum), and as a
// run of raw reads whose list of kinds the first two bytes choose
// (read_values). A RunError is the reader's refusal and is expected; any
// other exception, a sanitizer report or a broken invariant below (which
// aborts with the invariant's text) is a finding.
//
// Two rewritings of the input must read exactly as the input does, refusals
// and their messages included:
// - every LF turned into CR LF, when the input holds no CR of its own (a CR
//   at the end of a record is dropped, so Windows line ends read like LF);
// - every tab turned into a blank, when the input holds no apostrophe (out
//   of quotes a tab separates values just as a blank does).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "io/free_format.hpp"
#include "io/input_files.hpp"
#include "io/run_error.hpp"

using namespace chiextract::detail;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "free_format_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr std::string_view kSpectrumName = "s.dat";

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// What read_parameters left. It starts from values a file is unlikely to
// hold, so that a null value (which keeps them) shows in the comparisons.
struct ParameterOutcome {
  bool read = false;
  std::string error;
  ReadingNotes notes;
  ParameterRecord par;
};

ParameterRecord sentinel_parameters() {
  ParameterRecord par;
  const std::string_view name = "sentinel.dat";
  std::copy(name.begin(), name.end(), par.FNAME.begin());
  par.X1 = 1.25f;
  par.X2 = -2.5f;
  par.XX = {3.75f, -4.5f};
  par.FLAT = 0.125f;
  par.KPOWER = -77;
  par.S = -6.0625;
  return par;
}

ParameterOutcome read_as_parfile(std::string_view text) {
  ParameterOutcome out;
  out.par = sentinel_parameters();
  ReadingNotes& notes = out.notes;
  try {
    read_parameters(text, out.par, "PARFILE", &notes);
    out.read = true;
  } catch (const RunError& e) {
    out.error = e.what();
  }
  // Warnings are single lines; a cut name is kept only when it was longer.
  for (const std::string& w : notes.warnings)
    FUZZ_REQUIRE(w.starts_with("Warning: PARFILE ") && w.find('\n') == std::string::npos);
  FUZZ_REQUIRE(notes.name_as_written.empty() || notes.name_as_written.size() > 16);
  if (out.read) {
    const ParameterRecord& p = out.par;
    for (const float v : {p.X1, p.X2, p.XX[0], p.XX[1], p.FLAT}) FUZZ_REQUIRE(std::isfinite(v));
    FUZZ_REQUIRE(std::isfinite(p.S));
    // What is printed of S is its float copy: that must be finite too.
    FUZZ_REQUIRE(std::isfinite(static_cast<float>(p.S)));
  } else {
    FUZZ_REQUIRE(out.error.starts_with("Error reading file PARFILE: "));
  }
  return out;
}

struct SpectrumOutcome {
  bool read = false;
  std::string error;
  ReadingNotes notes;
  SpectrumRecord sp;
};

SpectrumOutcome read_as_spectrum(std::string_view text) {
  SpectrumOutcome out;
  ReadingNotes& notes = out.notes;
  try {
    read_spectrum(text, kSpectrumName, out.sp, &notes);
    out.read = true;
  } catch (const RunError& e) {
    out.error = e.what();
  }
  FUZZ_REQUIRE(notes.warnings.size() <= 2);
  for (const std::string& w : notes.warnings)
    FUZZ_REQUIRE(w.find(" holds one number; its pair continues on line ") != std::string::npos ||
                 w.find(": a comma separates values, so a decimal comma splits") != std::string::npos);
  if (out.read) {
    const SpectrumRecord& sp = out.sp;
    FUZZ_REQUIRE(sp.NPTS >= 0 && sp.NPTS <= chiextract::kMaxPoints);
    for (int i = 0; i < sp.NPTS; ++i) {
      FUZZ_REQUIRE(std::isfinite(sp.XD[i]));
      FUZZ_REQUIRE(std::isfinite(sp.MU[i]));
    }
    // Nothing is stored beyond the points counted: a final incomplete
    // point leaves no trace.
    for (int i = sp.NPTS; i < chiextract::kMaxPoints; ++i) {
      FUZZ_REQUIRE(same_bits(sp.XD[i], 0.0f));
      FUZZ_REQUIRE(same_bits(sp.MU[i], 0.0f));
    }
  } else {
    FUZZ_REQUIRE(out.error.starts_with("Error reading file s.dat: "));
  }
  return out;
}

bool same(const ParameterOutcome& a, const ParameterOutcome& b) {
  if (a.read != b.read || a.error != b.error) return false;
  if (a.notes.warnings != b.notes.warnings || a.notes.name_as_written != b.notes.name_as_written)
    return false;
  const ParameterRecord& p = a.par;
  const ParameterRecord& q = b.par;
  return p.FNAME == q.FNAME && same_bits(p.X1, q.X1) && same_bits(p.X2, q.X2) &&
         same_bits(p.XX[0], q.XX[0]) && same_bits(p.XX[1], q.XX[1]) &&
         same_bits(p.FLAT, q.FLAT) && p.KPOWER == q.KPOWER && same_bits(p.S, q.S);
}

bool same(const SpectrumOutcome& a, const SpectrumOutcome& b) {
  if (a.read != b.read || a.error != b.error || a.notes.warnings != b.notes.warnings) return false;
  if (a.sp.TITLE != b.sp.TITLE || a.sp.NPTS != b.sp.NPTS) return false;
  for (int i = 0; i < chiextract::kMaxPoints; ++i)
    if (!same_bits(a.sp.XD[i], b.sp.XD[i]) || !same_bits(a.sp.MU[i], b.sp.MU[i])) return false;
  return true;
}

// Raw reads of up to eight values each until the file ends or a value is
// refused. Every complete read must move on by at least one record, so the
// loop ends after at most as many reads as the file has records.
void read_all_values(std::string_view text, std::uint16_t choice) {
  const std::size_t count = 1 + (choice & 7u);
  // Two bits a kind, from the 13 bits left and then the low ones again.
  const std::uint32_t bits = std::uint32_t{choice} >> 3 | std::uint32_t{choice} << 13;
  std::array<ValueKind, 8> kinds{};
  for (std::size_t i = 0; i < count; ++i)
    kinds[i] = static_cast<ValueKind>(bits >> (2 * i) & 3u);
  std::array<FreeValue, 8> values;
  FreeFormatInput in{text, 0, "raw.dat"};
  for (;;) {
    const std::size_t before = in.next;
    ReadEnd end = ReadEnd::complete;
    try {
      end = read_values(in, std::span(kinds).first(count), std::span(values).first(count));
    } catch (const RunError& e) {
      FUZZ_REQUIRE(std::string_view(e.what()).starts_with("Error reading file raw.dat: "));
      return;
    }
    FUZZ_REQUIRE(in.next <= text.size());
    if (end == ReadEnd::end_of_file) return;
    FUZZ_REQUIRE(in.next > before);
    // A complete read ends after a record: at the end of the file or just
    // past a LF.
    FUZZ_REQUIRE(in.next == text.size() || text[in.next - 1] == '\n');
    // The record numbers: the next record's counts the LFs before it; the
    // read's values lie on records before it, the first not after the
    // last; what the last record held after them is one record's text.
    const auto lfs = static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(in.next), '\n'));
    FUZZ_REQUIRE(in.next_line == lfs + 1 + (in.next == text.size() && !text.ends_with('\n')));
    FUZZ_REQUIRE(in.first_line <= in.last_line && in.last_line < in.next_line);
    FUZZ_REQUIRE(in.rest.find('\n') == std::string_view::npos);
    for (std::size_t i = 0; i < count; ++i) {
      const FreeValue& v = values[i];
      if (!v.present) continue;
      switch (kinds[i]) {
        case ValueKind::text:
          // A text lies within one record, between its apostrophes.
          FUZZ_REQUIRE(v.text.find('\n') == std::string::npos);
          break;
        case ValueKind::integer: break;
        case ValueKind::real32: FUZZ_REQUIRE(std::isfinite(v.real32)); break;
        case ValueKind::real64:
          FUZZ_REQUIRE(std::isfinite(v.real64));
          FUZZ_REQUIRE(std::isfinite(static_cast<float>(v.real64)));
          break;
      }
    }
  }
}

std::string replaced(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == from)
      out.append(to);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ParameterOutcome par = read_as_parfile(text);
  const SpectrumOutcome spectrum = read_as_spectrum(text);
  const std::uint16_t choice =
      size >= 2 ? static_cast<std::uint16_t>(data[0] | data[1] << 8) : std::uint16_t{0};
  read_all_values(text, choice);

  if (text.find('\r') == std::string_view::npos && text.find('\n') != std::string_view::npos) {
    const std::string crlf = replaced(text, '\n', "\r\n");
    FUZZ_REQUIRE(same(par, read_as_parfile(crlf)));
    FUZZ_REQUIRE(same(spectrum, read_as_spectrum(crlf)));
  }
  if (text.find('\'') == std::string_view::npos && text.find('\t') != std::string_view::npos) {
    const std::string blanks = replaced(text, '\t', " ");
    FUZZ_REQUIRE(same(par, read_as_parfile(blanks)));
    FUZZ_REQUIRE(same(spectrum, read_as_spectrum(blanks)));
  }
  return 0;
}
