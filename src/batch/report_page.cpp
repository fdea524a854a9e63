/*
 * Makes values fit for the report pages: html escapes text for markup, url encodes paths for
 * links, and num writes coordinates with fixed decimals.
 */
#include "batch/report_page.hpp"

#include <cctype>
#include <charconv>

namespace chiextract::batch {

namespace fs = std::filesystem;

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // Both quote marks are replaced so that the result also fits inside attribute values.
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A relative URL of a path: every byte but the unreserved ones and '/'
// percent-encoded.
std::string url(const fs::path& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : p.generic_string()) {
    // isalnum is undefined for negative values, which a signed char gives for bytes above 127.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      // High half, then low half of the byte: a space, 0x20, becomes %20.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string num(double v, int decimals) {
  char buf[32];
  // to_chars ignores the locale, so the decimal sign stays the point that SVG needs.
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
  return std::string(buf, end);
}

}  // namespace chiextract::batch
