/*
 * Builds JSON text piece by piece as strings. Numbers and strings are encoded first, then handed
 * to an object or array, which only joins them with punctuation. An encoded object can in turn be
 * a value of another, so nesting is built from the inside out.
 */
#include "beamline/json.hpp"

#include <charconv>
#include <cmath>

namespace chiextract::beamline {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // The lead byte gives the length and the top bits of the code point. C0 and C1 are left out
  // because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1Fu;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0Fu;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07u;
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3Fu);
  }
  // Refuses overlong forms, surrogates and values above U+10FFFF: E0 80 80 has well-formed
  // continuation bytes but gives 0, which is below 0x800.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// One template for both widths, since the shortest text depends on the type: 0.1f gives 0.1, where
// the same value widened to double would need many more digits.
template <class T>
std::string shortest(T v) {
  if (!std::isfinite(v)) return "null";
  // Negative zero also compares equal to 0, so it is written without its sign.
  if (v == 0) return "0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      // Steps over one byte only, so that a valid character right after a broken sequence is still
      // kept.
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out + "\"";
}

std::string json_number(double v) { return shortest(v); }
std::string json_number(float v) { return shortest(v); }
std::string json_number(std::optional<double> v) { return v ? shortest(*v) : "null"; }

// The key is escaped here but the value is stored as given, so a plain string must pass through
// json_string() first. A repeated key is written twice.
JsonObject& JsonObject::add(std::string_view key, std::string encoded_value) {
  members_.emplace_back(json_string(key), std::move(encoded_value));
  return *this;
}

std::string JsonObject::text(int indent) const {
  if (members_.empty()) return "{}";
  const std::string pad(static_cast<std::size_t>(2 * indent), ' ');
  std::string out = "{\n";
  for (std::size_t i = 0; i < members_.size(); ++i) {
    out += pad + "  " + members_[i].first + ": " + members_[i].second;
    out += i + 1 < members_.size() ? ",\n" : "\n";
  }
  return out + pad + "}";
}

std::string json_array(const std::vector<std::string>& encoded_values) {
  std::string out = "[";
  for (std::size_t i = 0; i < encoded_values.size(); ++i) {
    if (i > 0) out += ", ";
    out += encoded_values[i];
  }
  return out + "]";
}

}  // namespace chiextract::beamline
