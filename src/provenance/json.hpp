#pragma once
// JSON values, one type for every JSON text the preparation and the series
// write and read (members in the order written): the provenance record's
// members, a format's own facts, the listings of --list --json, a series'
// settings.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace chiextract::beamline {

using Json = nlohmann::ordered_json;

// A 32-bit value as the double of its shortest decimal (0.3, not
// 0.30000001192092896), the figure the user gave or PARFILE holds; inf and
// nan as they are.
double decimal_of(float v);

// A number of a record: -0 as 0, not finite as null (nlohmann's rule).
Json record_number(double v);
Json record_number(std::optional<double> v);  // null when empty

// A record's text: two blanks an indent, bytes that are not UTF-8 as
// U+FFFD, a newline at the end.
std::string record_text(const Json& record);

}  // namespace chiextract::beamline
