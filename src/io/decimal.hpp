#pragma once
// Decimal numbers read the same in every locale: the text of a real number
// (optional sign, digits with at most one point, an optional exponent with
// E, e, D or d) to the nearest float or double, rounded once from the
// decimal, ties to even. A value beyond the type's range is 0 or an
// infinity, with its sign, as strtod gives it in the C locale; a process's
// LC_NUMERIC (a Python session's locale) changes nothing.
#include <string_view>

namespace chiextract::detail {

float nearest_float(std::string_view text);
double nearest_double(std::string_view text);

}  // namespace chiextract::detail
