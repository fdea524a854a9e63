#include "io/format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kFreeWidth = 15;

std::string right_aligned(std::string text, int w) {
  if (static_cast<int>(text.size()) < w) text.insert(0, w - text.size(), ' ');
  return text;
}

// Decimal text of a non-negative double, rounded from its exact binary value
// to the nearest (ties to even), as printf would write it but without the
// cost of printf: "%.{d}f" (fixed) or "%.{d}e" (scientific).
std::string decimal(double a, std::chars_format format, int d) {
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, a, format, d).ptr;
  return std::string(buf, end);
}

template <class T>
std::string shortest(T v) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

}  // namespace

std::string fixed_field(float v, int w, int d) {
  const std::string stars(w, '*');
  // Values of w or more integer digits can never fit; testing first keeps
  // the conversion short.
  if (!std::isfinite(v) || std::fabs(double(v)) >= std::pow(10.0, w)) return stars;
  std::string text = decimal(std::fabs(double(v)), std::chars_format::fixed, d);
  if (text.starts_with("0.")) text.erase(0, 1);
  if (v < 0.0f) text.insert(0, 1, '-');  // -0.0 is not negative
  if (static_cast<int>(text.size()) > w) return stars;
  return right_aligned(std::move(text), w);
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

std::string free_value(float v) {
  std::string text;
  const double a = std::fabs(double(v));
  if (v == 0.0f) {
    text = "0.000000E+00";
  } else if (std::isnan(v)) {
    text = "NaN";
  } else if (std::isinf(v)) {
    text = "Infinity";
  } else if (a >= 1.0 && a < 10000000.0) {
    // Seven significant digits (rounded on the exact binary value, ties to
    // even), written in fixed notation with six decimals: digits beyond the
    // seventh are 0.
    const std::string e = decimal(a, std::chars_format::scientific, 6);  // d.dddddde+0x
    const std::string digits = e.substr(0, 1) + e.substr(2, 6);
    const int exponent = std::atoi(e.c_str() + 9);
    std::string fraction = digits.substr(exponent + 1);
    fraction.resize(6, '0');
    text = digits.substr(0, exponent + 1) + "." + fraction;
  } else {
    text = decimal(a, std::chars_format::scientific, 6);
    text[8] = 'E';
  }
  if (v < 0.0f) text.insert(0, 1, '-');
  return right_aligned(std::move(text), kFreeWidth);
}

std::string table_row(std::span<const float> values) {
  std::string row;
  for (const float v : values) row.append(" ").append(free_value(v));
  return row;
}

std::string shortest_text(float v) { return shortest(v); }
std::string shortest_text(double v) { return shortest(v); }
