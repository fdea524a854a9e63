#pragma once
// A small writer of JSON text for the provenance record: an object of
// keys in the order they are added, values already encoded.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chiextract::beamline {

// A JSON string literal of any bytes: quotes, backslashes and control
// characters escaped, bytes that are not valid UTF-8 as U+FFFD.
std::string json_string(std::string_view text);
// A number as the shortest text that reads back; null when not finite.
std::string json_number(double v);
std::string json_number(float v);
std::string json_number(std::optional<double> v);  // null when empty

class JsonObject {
 public:
  JsonObject& add(std::string_view key, std::string encoded_value);
  // The object, indented by `indent` levels of two blanks; nested values
  // are written as given.
  std::string text(int indent = 0) const;

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// A JSON array of encoded values, on one line.
std::string json_array(const std::vector<std::string>& encoded_values);

}  // namespace chiextract::beamline
