#pragma once
// The texts of the run figure: the weight and unit of chi(k) as the tables'
// header names KPOWER, the measures, S and the program as the title and the
// legends print them.
#include <optional>
#include <string>

#include "chiextract/chiextract.hpp"

namespace chiextract::figures {

// The weight's text before chi: "k²·", "k·", nothing for k^0, "kⁿ·" when the
// header does not say.
std::string weight_text(std::optional<int> power);

// A measure with 3 decimals, as the log prints it, without leading blanks.
std::string measure_text(float v);

// "S = 0.28769": S as BGR.DAT's header gives it, 5 decimals (with the zero
// before the point); the header has asterisks for 10 and more.
std::string s_text(float s);

// The program and its chi formula, or that the variant was not told.
std::string variant_text(const std::optional<chiextract::Variant>& v);

}  // namespace chiextract::figures
