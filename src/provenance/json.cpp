#include "provenance/json.hpp"

#include <charconv>

namespace chiextract::beamline {

double decimal_of(float v) {
  char buf[32];
  const auto written = std::to_chars(buf, buf + sizeof buf, v);
  double shortest = v;  // kept where the text does not read back: inf, nan
  std::from_chars(buf, written.ptr, shortest);
  return shortest;
}

Json record_number(double v) { return v == 0 ? 0.0 : v; }

Json record_number(std::optional<double> v) { return v ? record_number(*v) : Json(nullptr); }

std::string record_text(const Json& record) {
  return record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace chiextract::beamline
