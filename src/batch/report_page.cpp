/*
 * Turns text, paths and numbers into strings fit for the report pages and builds the controls
 * above their tables. The functions keep nothing between calls, so the threads that make table
 * rows can use them at the same time.
 */
#include "batch/report_page.hpp"

#include <cctype>
#include <charconv>

#include "results/flags.hpp"

namespace chiextract::batch {

namespace fs = std::filesystem;

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the bytes, so the ampersands it adds are not escaped again; text put through
  // twice would show its entities. Bytes of UTF-8 sequences pass unchanged.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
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
    // isalnum and the shift below need a value from 0 to 255, and char may be signed. A space,
    // 0x20, becomes %20.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string num(double v, int decimals) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr;
  // to_chars writes no terminating null, so the end pointer sets the length.
  return std::string(buf, end);
}

std::string row_controls() {
  std::string out =
      "<div class=\"controls\"><label>Show <select id=\"show\">"
      "<option value=\"all\">all rows</option><option value=\"flagged\">flagged</option>"
      "<option value=\"refused\">refused</option><option value=\"ok\">ok</option>";
  // The option's value is the flag's word, which the script looks for between spaces in a row's
  // data-flags.
  for (const results::Flag& f : results::kFlags)
    out += "<option value=\"" + std::string(f.word) + "\">flag " + std::string(f.word) + "</option>";
  return out + "</select></label><label>Name <input id=\"find\" type=\"search\" placeholder=\"contains\">"
               "</label><span id=\"shown\"></span>";
}

}  // namespace chiextract::batch
