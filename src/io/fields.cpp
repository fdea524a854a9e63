#include "io/fields.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace chiextract::detail {

namespace {

constexpr std::size_t kFreeWidth = 15;
constexpr std::size_t kFixedBuffer = 400;  // any double in fixed notation with a few decimals

// 10^w, exactly for the widths of fields (powers up to 10^22 are doubles
// exactly, the values std::pow gives); std::pow beyond.
constexpr int kExactTenPowers = 23;
constexpr std::array<double, kExactTenPowers> kDoubleTenPowers = [] {
  std::array<double, kExactTenPowers> p{};
  p[0] = 1.0;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10.0;
  return p;
}();

double ten_to(int w) { return w >= 0 && w < kExactTenPowers ? kDoubleTenPowers[w] : std::pow(10.0, w); }

std::string right_aligned(std::string text, int w) {
  if (static_cast<int>(text.size()) < w) text.insert(0, w - text.size(), ' ');
  return text;
}

// Decimal text of a double, rounded from its exact binary value to the
// nearest (ties to even), as printf writes it in the C locale but without
// the cost of printf: "%.{d}f" (fixed), "%.{d}e" (scientific) or "%.{d}g"
// (general).
std::string decimal(double a, std::chars_format format, int d) {
  char buf[kFixedBuffer];
  const auto end = std::to_chars(buf, buf + sizeof buf, a, format, d).ptr;
  return std::string(buf, end);
}

template <class T>
std::string shortest(T v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint32_t kSevenDigitsLow = 1000000;    // 10^6
constexpr std::uint32_t kSevenDigitsHigh = 10000000;  // 10^7
constexpr int kMaxFivePower = 27;  // 2^24 * 5^27 < 2^87: a float's digits times 5^s fit Wide
constexpr int kMaxTenPower = 32;   // 10^32 < 2^107

constexpr std::array<std::uint64_t, kMaxFivePower + 1> kFivePowers = [] {
  std::array<std::uint64_t, kMaxFivePower + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

constexpr std::array<Wide, kMaxTenPower + 1> kTenPowers = [] {
  std::array<Wide, kMaxTenPower + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// a * 10^s for a = m * 2^q exactly, as its integer part and where the rest
// lies against one half (-1 below, 0 at, +1 above). Empty where the
// product does not fit 128 bits.
struct Scaled {
  Wide whole;
  int against_half;
};

std::optional<Scaled> scaled(std::uint32_t m, int q, int s) {
  auto split = [](Wide x, int shift) -> Scaled {  // x / 2^shift, shift >= 1
    const Wide rest = x & ((Wide(1) << shift) - 1);
    const Wide half = Wide(1) << (shift - 1);
    return {x >> shift, rest < half ? -1 : rest == half ? 0 : 1};
  };
  if (s >= 0) {
    if (s > kMaxFivePower) return std::nullopt;
    const Wide x = Wide(m) * kFivePowers[s];  // a * 10^s = x * 2^(q + s)
    const int t = q + s;
    if (t >= 0) return t > 40 ? std::nullopt : std::optional<Scaled>({x << t, -1});
    return -t > 120 ? std::nullopt : std::optional<Scaled>(split(x, -t));
  }
  if (-s > kMaxTenPower || q < 0 || q > 104) return std::nullopt;
  const Wide x = Wide(m) << q;  // m < 2^24, so below 2^128
  const Wide ten = kTenPowers[-s];
  const Wide rest = x % ten;
  return Scaled{x / ten, 2 * rest < ten ? -1 : 2 * rest == ten ? 0 : 1};
}

// The seven significant digits of a positive finite float, rounded on its
// exact binary value to the nearest, ties to even: a = digits * 10^(exponent
// - 6) with 10^6 <= digits < 10^7, the digits and exponent printf's "%.6e"
// gives. Exact integer arithmetic, so none of printf's cost; empty for the
// far ends of the range (below about 1e-21), which std::to_chars serves.
struct SevenDigits {
  std::uint32_t digits;
  int exponent;
};

std::optional<SevenDigits> seven_digits(float a) {
  std::uint32_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 23);
  std::uint32_t m = bits & 0x7FFFFFu;
  int q = -149;
  if (biased != 0) {
    m |= 0x800000u;
    q = biased - 150;
  }
  // floor(log10 a) from the binary exponent: 2^e2 <= a < 2^(e2 + 1), so it
  // is p or p + 1 (1233 / 4096 is log10 2 to 5 digits, with the shift
  // rounding down); the integer part then says which.
  const int e2 = q + static_cast<int>(std::bit_width(m)) - 1;
  int p = (e2 * 1233) >> 12;
  for (int tries = 0; tries < 4; ++tries) {
    const std::optional<Scaled> x = scaled(m, q, 6 - p);
    if (!x) return std::nullopt;
    if (x->whole < kSevenDigitsLow) {
      --p;
      continue;
    }
    if (x->whole >= kSevenDigitsHigh) {
      ++p;
      continue;
    }
    auto d = static_cast<std::uint32_t>(x->whole);
    if (x->against_half > 0 || (x->against_half == 0 && (d & 1u))) ++d;
    if (d == kSevenDigitsHigh) return SevenDigits{kSevenDigitsLow, p + 1};
    return SevenDigits{d, p};
  }
  return std::nullopt;
}

// The seven digits and the exponent as printf's "%.6e" writes them.
SevenDigits printf_digits(double a) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 6).ptr;
  std::uint32_t d = 0;
  for (const char* c = buf; c < buf + 8; ++c)
    if (*c != '.') d = d * 10 + static_cast<std::uint32_t>(*c - '0');
  int exponent = 0;
  std::from_chars(buf + 9 + (buf[9] == '+'), end, exponent);
  return {d, exponent};
}

// A free-format value's text (without the field's leading blanks) in
// `text`; returns its length, at most 14.
std::size_t free_text(float v, std::span<char, kFreeWidth> text) {
  const double a = std::fabs(double(v));
  auto put = [&](std::size_t at, std::string_view s) { return at + s.copy(text.data() + at, s.size()); };
  if (v == 0.0f) return put(0, "0.000000E+00");
  if (std::isnan(v)) return put(0, "NaN");
  std::size_t n = v < 0.0f ? put(0, "-") : 0;
  if (std::isinf(v)) return put(n, "Infinity");
  const std::optional<SevenDigits> exact = seven_digits(std::fabs(v));
  const SevenDigits sd = exact ? *exact : printf_digits(a);
  char digits[7];
  std::uint32_t d = sd.digits;
  for (int i = 6; i >= 0; --i, d /= 10) digits[i] = static_cast<char>('0' + d % 10);
  const std::string_view all(digits, 7);
  if (a >= 1.0 && a < 10000000.0) {
    // Fixed notation with six decimals: digits beyond the seventh are 0. A
    // float below a power of ten never rounds up to it, so 1 <= whole <= 7.
    const auto whole = static_cast<std::size_t>(sd.exponent + 1);
    n = put(n, all.substr(0, whole));
    n = put(n, ".");
    n = put(n, all.substr(whole));
    return put(n, std::string_view("000000", whole - 1));
  }
  n = put(n, all.substr(0, 1));
  n = put(n, ".");
  n = put(n, all.substr(1));
  n = put(n, sd.exponent < 0 ? "E-" : "E+");
  const int e = std::abs(sd.exponent);
  const char exponent[2] = {static_cast<char>('0' + e / 10), static_cast<char>('0' + e % 10)};
  return put(n, std::string_view(exponent, 2));
}

// Appends one free-format value, right-aligned in its field.
void append_free_value(std::string& out, float v) {
  std::array<char, kFreeWidth> text;
  const std::size_t n = free_text(v, text);
  out.append(kFreeWidth - n, ' ').append(text.data(), n);
}

}  // namespace

std::string fixed_field(float v, int w, int d) {
  const double a = std::fabs(double(v));
  // Values of w or more integer digits can never fit; testing first keeps
  // the conversion short.
  if (!std::isfinite(v) || a >= ten_to(w)) return std::string(w, '*');
  // The digits written one place in, so that a minus fits in front.
  char buf[kFixedBuffer];
  char* first = buf + 1;
  const char* const end = std::to_chars(first, buf + sizeof buf, a, std::chars_format::fixed, d).ptr;
  if (end - first >= 2 && first[0] == '0' && first[1] == '.') ++first;
  if (v < 0.0f) *--first = '-';  // -0.0 is not negative
  const auto n = static_cast<int>(end - first);
  if (n > w) return std::string(w, '*');
  std::string field(w - n, ' ');
  return field.append(first, static_cast<std::size_t>(n));
}

std::string integer_field(int v, int w) {
  std::string text = std::to_string(v);
  if (static_cast<int>(text.size()) > w) return std::string(w, '*');
  return right_aligned(std::move(text), w);
}

std::string text_field(std::string_view text, int w) {
  std::string field(text.substr(0, w));
  field.resize(w, ' ');
  return field;
}

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string free_value(float v) {
  std::string text;
  append_free_value(text, v);
  return text;
}

std::string table_row(std::span<const float> values) {
  std::string row;
  row.reserve(values.size() * (kFreeWidth + 1));
  for (const float v : values) {
    row.push_back(' ');
    append_free_value(row, v);
  }
  return row;
}

std::string fixed_text(double v, int decimals) { return decimal(v, std::chars_format::fixed, decimals); }

std::string general_text(double v, int significant) {
  return decimal(v, std::chars_format::general, significant);
}

std::string shortest_text(float v) { return shortest(v); }
std::string shortest_text(double v) { return shortest(v); }

}  // namespace chiextract::detail
