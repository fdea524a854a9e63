#pragma once
// The one difference between the two programs: how chi(k) is formed from
// the absorption and the fitted background, in double.
#include <string_view>

namespace chiextract::detail {

struct ChiFormula {
  std::string_view program;  // named in messages
  double (*chi)(float absorption, double background);
  bool divides_by_background;  // a zero or non-finite background is refused
};

// chiextract: absorption - background.
extern const ChiFormula kChiDifference;
// chiextract_norm: (absorption - background) / background.
extern const ChiFormula kChiNormalised;

}  // namespace chiextract::detail
