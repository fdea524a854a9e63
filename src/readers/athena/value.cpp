// A project value as a number.
#include "readers/athena/value.hpp"

#include <cmath>

#include "readers/numbers.hpp"

namespace chiextract::beamline::athena {

std::optional<double> Value::number() const {
  if (kind != Kind::string && kind != Kind::number) return std::nullopt;
  const std::optional<double> v = parse_number(trim(text));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

}  // namespace chiextract::beamline::athena
