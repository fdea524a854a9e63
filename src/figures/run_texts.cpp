/*
 * Builds the short strings of the run figure from numbers, the window's power and the variant.
 * title_text joins the run's title, variant_text and s_text with centred dots; weight_text and
 * measure_text stand alone.
 */
#include "figures/run_texts.hpp"

#include <cmath>
#include <string_view>

#include "figures/figures.hpp"
#include "io/fields.hpp"
#include "io/lines.hpp"

namespace chiextract::figures {

using detail::fixed_field;
using detail::without_trailing_blanks;

using chiextract::Reduction;
using chiextract::Variant;

namespace {

constexpr int kSWidth = 14;  // S printed with 5 decimals in up to this many characters

}  // namespace

std::string weight_text(std::optional<int> power) {
  if (!power) return "k\u207f\u00b7";
  if (*power == 0) return "";
  return (*power == 1 ? std::string("k") : "k" + superscript(*power)) + "\u00b7";
}

std::string measure_text(float v) {
  std::string s = fixed_field(v, 7, 3);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

std::string s_text(float s) {
  // NaN stands for a value the header could not print, so it gets words in place of a number.
  if (std::isnan(s)) return "S \u2265 10 (not printed)";
  std::string t = fixed_field(s, kSWidth, 5);
  t.erase(0, t.find_first_not_of(' '));
  // The field may come without a zero before the point: ".28769" becomes "0.28769", and "-.5"
  // takes its zero after the sign, "-0.5".
  if (t.starts_with('.')) t.insert(0, "0");
  if (t.starts_with("-.")) t.insert(1, "0");
  return "S = " + t;
}

std::string variant_text(const std::optional<Variant>& v) {
  if (!v) return "variant not told";
  return *v == Variant::difference ? "chiextract: \u03c7 = \u03bc \u2212 background"
                                   : "chiextract_norm: \u03c7 = (\u03bc \u2212 background) / background";
}

std::string title_text(const Reduction& run, const std::optional<Variant>& variant) {
  return std::string(without_trailing_blanks(run.title)) + "   \u00b7   " + variant_text(variant) + "   \u00b7   " +
         s_text(run.S) + (run.searched ? ", searched" : ", fixed");
}

}  // namespace chiextract::figures
