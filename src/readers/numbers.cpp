/*
 * Turns the text of data lines into numbers and pieces, and numbers and raw text back into
 * something a message can show. The splitters and the trimming functions return views into the
 * caller's text, so that text must outlive what they return. A line must arrive already cut at its
 * newline, since a newline does not count as a blank here, while a carriage return does. A token
 * is checked against the accepted grammar before it is converted, so malformed text gives an empty
 * result.
 */
#include "readers/numbers.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include "io/decimal.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::nearest_double;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_comment_char(char c) { return c == '#' || c == ';' || c == '!' || c == '%'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Longer than any real number; a token beyond it is no number of a file.
constexpr std::size_t kMaxNumberLength = 400;

}  // namespace

std::optional<double> parse_number(std::string_view t) {
  if (t.empty() || t.size() > kMaxNumberLength) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // A sign standing alone passes here, but is refused below for having no digits.
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  const std::string_view rest = t.substr(i);
  if (equals_ignoring_case(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // Digits on both sides of the point share one count, so "5." and ".89" pass while "." is
  // refused.
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // The whole token must be used up: "12abc" stops at i = 2 of 5 and is no number.
  if (i != t.size()) return std::nullopt;
  return nearest_double(t);  // an infinity on overflow
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (is_blank(line[i]) || line[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i]) && line[i] != ',') ++i;
    // Separators at the end of the line leave i equal to start, and so add no empty token.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // Empty text still gives one empty piece, and "a," gives "a" and "", so the result is never
    // empty.
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::vector<std::string_view> split_commas(std::string_view line) {
  std::vector<std::string_view> out = split_on(line, ',');
  for (std::string_view& field : out) field = trim(field);
  return out;
}

std::string utf8_prefix(std::string_view text, std::size_t size) {
  if (text.size() <= size) return std::string(text);
  std::string out(text.substr(0, size));
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  // The loop above removed the continuation bytes, and this drops the lead byte they belonged to.
  // Bytes 61 C3 A9 cut to 2 leave 61 C3, then 61. A multibyte character ending exactly at the cut
  // goes too.
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_comment(std::string_view line) {
  for (const char c : line) {
    if (is_blank(c)) continue;
    return is_comment_char(c);
  }
  // An empty or blank line is no comment.
  return false;
}

std::string_view strip_comment(std::string_view line) {
  while (!line.empty() && (is_blank(line.front()) || is_comment_char(line.front())))
    line.remove_prefix(1);
  return trim(line);
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Without the cast to unsigned char, a byte above 127 could reach tolower as a negative value,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string shown(std::string_view text, std::size_t max) {
  std::string out;
  for (const char c : text.substr(0, max)) out.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (text.size() > max) out += "...";
  return out;
}

std::string number_text(double v) {
  // These spellings are ones parse_number accepts, so non-finite values read back too.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  return detail::shortest_text(v);
}

}  // namespace chiextract::beamline
