#pragma once
// The JSON the tune page and its server exchange. Numbers are 32-bit floats,
// as the tables and the reduction hold them: each is written as the shortest
// text that reads back as the same float, so the page's values are the
// reduction's own bits (Math.fround of what it parses) at a third of the
// length of a double's text.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace chiextract::tune {

using Json = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, float>;

}  // namespace chiextract::tune
