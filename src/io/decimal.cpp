#include "io/decimal.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace chiextract::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The same number as from_chars reads it: no leading '+', E for a D
// exponent.
std::string chars_spelling(std::string_view t) {
  std::string s(t.starts_with('+') ? t.substr(1) : t);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  return s;
}

// Whether a nonzero number of real syntax lies below 1 in magnitude:
// written as 0.d1d2... x 10^(q + exponent) with d1 its first nonzero digit,
// whether q + exponent <= 0.
bool below_one(std::string_view t) {
  constexpr long long kFar = 1000000;  // beyond any type's range; keeps the sums small
  std::size_t i = t.starts_with('+') || t.starts_with('-') ? 1 : 0;
  long long q = 0;
  bool nonzero = false, point = false;
  for (; i < t.size() && (is_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      point = true;
    } else if (nonzero) {
      if (!point) ++q;
    } else if (t[i] != '0') {
      nonzero = true;
      if (!point) q = 1;
    } else if (point) {
      --q;
    }
    q = std::max(q, -kFar);
  }
  long long exponent = 0;
  if (i < t.size()) {  // the exponent letter
    ++i;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), kFar);
    if (negative) exponent = -exponent;
  }
  return q + exponent <= 0;
}

// Whether from_chars reads the text as it is: no leading '+' and no D
// exponent. A plain loop: find_first_of("Dd") calls memchr once per
// character, which cost a fifth of the time a spectrum file took to read.
bool is_plain(std::string_view t) {
  if (t.starts_with('+')) return false;
  for (const char c : t)
    if (c == 'D' || c == 'd') return false;
  return true;
}

// from_chars, with the text respelled where it must be.
template <class T>
T nearest(std::string_view t) {
  const bool plain = is_plain(t);
  const std::string spelled = plain ? std::string() : chars_spelling(t);
  const std::string_view s = plain ? t : std::string_view(spelled);
  T v;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc{}) return v;
  const T magnitude = below_one(t) ? T(0) : std::numeric_limits<T>::infinity();
  return t.starts_with('-') ? -magnitude : magnitude;
}

}  // namespace

float nearest_float(std::string_view text) { return nearest<float>(text); }
double nearest_double(std::string_view text) { return nearest<double>(text); }

}  // namespace chiextract::detail
