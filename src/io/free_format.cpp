#include "io/free_format.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "io/decimal.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The record being read and the position in it.
struct Record {
  std::string_view line;  // without its LF and a final CR
  std::size_t pos = 0;
  std::size_t end = 0;  // offset in the file just past the record's LF
};

Record record_at(std::string_view text, std::size_t start) {
  const std::size_t lf = text.find('\n', start);
  const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
  std::string_view line = text.substr(start, stop - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, 0, lf == std::string_view::npos ? text.size() : lf + 1};
}

// Optional sign, digits with at most one point (at least one digit), an
// optional exponent E/e/D/d with optional sign and at least one digit.
bool is_real_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == t.size();
}

// Doubles from here up round to float infinity (half an ulp above FLT_MAX).
constexpr double kFloatOverflow = 0x1.ffffffp127;

constexpr std::size_t kShownToken = 40;

class ValueParser {
 public:
  explicit ValueParser(std::string_view file) : file_(file) {}

  // The message quotes the token as far as it is readable: at most
  // kShownToken characters, anything but printable ASCII as '?'.
  [[noreturn]] void refuse(std::string_view token, std::string_view why) const {
    std::string detail = "'";
    for (const char c : token.substr(0, kShownToken)) detail.push_back(c >= ' ' && c <= '~' ? c : '?');
    if (token.size() > kShownToken) detail.append("...");
    detail.append("' ").append(why);
    throw file_error("reading", file_, detail);
  }

  void parse(ValueKind kind, std::string_view token, bool quoted, FreeValue& v) const {
    if (kind == ValueKind::text) {
      if (!quoted) refuse(token, "is not a text in apostrophes");
      v.text = std::string(token);
      v.present = true;
      return;
    }
    if (quoted) refuse(token, "is a text where a number is expected");
    switch (kind) {
      case ValueKind::integer: v.integer = parse_integer(token); break;
      case ValueKind::real32: v.real32 = parse_float(token); break;
      case ValueKind::real64: v.real64 = parse_double(token); break;
      case ValueKind::text: break;
    }
    v.present = true;
  }

  std::int32_t parse_integer(std::string_view t) const {
    std::size_t i = 0;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) refuse(t, "is not an integer");
    long long value = 0;
    for (; i < t.size(); ++i) {
      if (!is_digit(t[i])) refuse(t, "is not an integer (no decimal point or exponent)");
      value = value * 10 + (t[i] - '0');
      if (value > 2147483648LL) refuse(t, "does not fit a 32-bit integer");
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) refuse(t, "does not fit a 32-bit integer");
    return static_cast<std::int32_t>(value);
  }

  // Straight to the nearest float: through a double would round twice.
  float parse_float(std::string_view t) const {
    if (!is_real_syntax(t)) refuse(t, "is not a number");
    const float v = nearest_float(t);
    if (!std::isfinite(v)) refuse(t, "does not fit a 32-bit real");
    return v;
  }

  // Read as a double, but its float copy (what is printed) must be finite.
  double parse_double(std::string_view t) const {
    if (!is_real_syntax(t)) refuse(t, "is not a number");
    const double v = nearest_double(t);
    if (!(std::fabs(v) < kFloatOverflow)) refuse(t, "does not fit a 32-bit real");
    return v;
  }

 private:
  std::string_view file_;
};

}  // namespace

ReadEnd read_values(FreeFormatInput& in, std::span<const ValueKind> kinds,
                    std::span<FreeValue> values) {
  const ValueParser parser(in.file);
  const std::size_t wanted = kinds.size();
  std::size_t next = 0;  // the next value to fill
  for (FreeValue& v : values) v.present = false;
  if (in.next >= in.text.size()) return ReadEnd::end_of_file;
  Record rec = record_at(in.text, in.next);
  std::size_t line = in.next_line;
  in.first_line = in.last_line = 0;
  in.rest = {};
  bool after_comma = true;  // a comma first in a read gives a null value
  std::string quoted_text;

  auto finish = [&](bool skips_rest) {
    in.next = rec.end;
    in.next_line = line + 1;
    if (skips_rest) in.rest = rec.line.substr(rec.pos);
    return ReadEnd::complete;
  };
  auto took_value = [&] {
    if (in.first_line == 0) in.first_line = line;
    in.last_line = line;
  };

  while (next < wanted) {
    // Blanks, tabs and record ends separate values; empty records are skipped.
    while (rec.pos < rec.line.size() && is_blank(rec.line[rec.pos])) ++rec.pos;
    if (rec.pos == rec.line.size()) {
      if (rec.end >= in.text.size()) {
        in.next = in.text.size();
        return ReadEnd::end_of_file;
      }
      rec = record_at(in.text, rec.end);
      ++line;
      continue;
    }
    const char c = rec.line[rec.pos];
    if (c == ',') {
      ++rec.pos;
      if (after_comma) {  // a null value
        ++next;
        took_value();
      }
      after_comma = true;
      continue;
    }
    if (c == '/') return finish(false);

    // A repeat count r* in front of a value.
    std::size_t repeat = 1;
    bool repeated = false;
    {
      std::size_t i = rec.pos;
      while (i < rec.line.size() && is_digit(rec.line[i])) ++i;
      if (i > rec.pos && i < rec.line.size() && rec.line[i] == '*') {
        const std::string_view count = rec.line.substr(rec.pos, i - rec.pos);
        std::size_t r = 0;
        for (const char d : count) {
          r = r * 10 + static_cast<std::size_t>(d - '0');
          if (r > wanted) break;  // more copies than the read needs
        }
        if (r == 0) parser.refuse(count, "is not a repeat count of at least 1");
        repeat = r;
        repeated = true;
        rec.pos = i + 1;
      }
    }

    // The value itself: a quoted text, a plain token, or nothing (r*).
    std::string_view token;
    bool quoted = false;
    if (rec.pos < rec.line.size() && rec.line[rec.pos] == '\'') {
      quoted = true;
      quoted_text.clear();
      std::size_t i = rec.pos + 1;
      for (;;) {
        if (i >= rec.line.size())
          throw file_error("reading", in.file, "a text has no closing apostrophe");
        if (rec.line[i] == '\'') {
          if (i + 1 < rec.line.size() && rec.line[i + 1] == '\'') {
            quoted_text.push_back('\'');
            i += 2;
            continue;
          }
          break;
        }
        quoted_text.push_back(rec.line[i++]);
      }
      rec.pos = i + 1;
      token = quoted_text;
    } else {
      const std::size_t start = rec.pos;
      while (rec.pos < rec.line.size() && !ends_token(rec.line[rec.pos])) ++rec.pos;
      token = rec.line.substr(start, rec.pos - start);
    }
    const bool null_value = repeated && !quoted && token.empty();
    for (std::size_t r = 0; r < repeat && next < wanted; ++r, ++next) {
      if (!null_value) parser.parse(kinds[next], token, quoted, values[next]);
    }
    took_value();
    after_comma = false;
  }
  // The separator after the last value belongs to it, not to the rest.
  while (rec.pos < rec.line.size() && is_blank(rec.line[rec.pos])) ++rec.pos;
  if (rec.pos < rec.line.size() && rec.line[rec.pos] == ',') ++rec.pos;
  return finish(true);
}

}  // namespace chiextract::detail
