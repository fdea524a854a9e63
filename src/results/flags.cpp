/*
 * Translates between words and bits by scanning kFlags, and stops the build when two entries share
 * a word or a bit, or a bit does not fit 32.
 */
#include "results/flags.hpp"

#include <algorithm>

namespace chiextract::results {

namespace {

constexpr bool bits_distinct() {
  for (std::size_t i = 0; i < kFlags.size(); ++i) {
    if (kFlags[i].bit >= 32) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (kFlags[i].bit == kFlags[j].bit || kFlags[i].word == kFlags[j].word) return false;
  }
  return true;
}
static_assert(bits_distinct(), "each flag has a word and a bit of its own");

}  // namespace

std::uint32_t flag_bit(std::string_view word) {
  for (const Flag& f : kFlags)
    if (f.word == word) return 1u << f.bit;
  return 0;
}

std::string flag_words(std::uint32_t bits) {
  std::string text;
  for (const Flag& f : kFlags)
    if (bits & (1u << f.bit)) text.append(text.empty() ? "" : " ").append(f.word);
  return text;
}

std::uint32_t flag_mask(std::string_view words) {
  std::uint32_t bits = 0;
  for (std::size_t at = 0; at < words.size();) {
    // Without a further blank, find gives npos, cut to the size, so the last word ends the loop.
    // Two blanks in a row give an empty word, which adds no bit.
    const std::size_t end = std::min(words.find(' ', at), words.size());
    bits |= flag_bit(words.substr(at, end - at));
    at = end + 1;
  }
  return bits;
}

std::vector<std::string> flag_names_by_bit() {
  unsigned top = 0;
  // A highest bit of 8 gives 9 names.
  for (const Flag& f : kFlags) top = std::max(top, f.bit + 1);
  std::vector<std::string> names(top);
  for (const Flag& f : kFlags) names[f.bit] = f.word;
  return names;
}

}  // namespace chiextract::results
