#pragma once
// The provenance record (NAME.prep.json) as a JSON value, its members in
// the order they are set, and the one-file preparation that leaves it a
// value for the series to amend before it becomes text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "beamline/raw_file.hpp"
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

// What a file that is not text (HDF5) gives the record and the summary in
// place of its text.
struct SourceFacts {
  std::string sha256;       // of the whole file
  std::uintmax_t bytes = 0;
  std::string format;       // the record's "format"
  std::string read_line;    // the summary's first line, what was read
  std::string title;        // the spectrum's title
};
// The same preparation of numbers already read into `raw` (a plain file of
// one block), exactly as the text of a column file holding the same
// numbers would be prepared.
PreparedRecord prepare_record(RawFile raw, const std::filesystem::path& source, const PrepOptions& options,
                              const SourceFacts& facts);

}  // namespace chiextract::beamline
