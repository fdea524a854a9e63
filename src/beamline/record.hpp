#pragma once
// The provenance record (NAME.prep.json) as a JSON value, its members in
// the order they are set, and the one-file preparation that leaves it a
// value for the series to amend before it becomes text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "chiextract/prep.hpp"

namespace chiextract::beamline {

using Record = nlohmann::ordered_json;

// A number of the record: -0 as 0, not finite as null (nlohmann's rule).
Record record_number(double v);
// A 32-bit value as the double of its shortest decimal (0.3, not
// 0.30000001192092896), the figure the user gave or PARFILE holds.
Record record_number(float v);
Record record_number(std::optional<double> v);  // null when empty

// The record's text: two blanks an indent, bytes that are not UTF-8 as
// U+FFFD, a newline at the end.
std::string record_text(const Record& record);

// What prepare_text() makes, with the record not yet text
// (prepared.provenance is empty).
struct PreparedRecord {
  Prepared prepared;
  Record record;
};
PreparedRecord prepare_record(std::string_view text, const std::filesystem::path& source,
                              const PrepOptions& options);

}  // namespace chiextract::beamline
