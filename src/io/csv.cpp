/*
 * Turns fields into comma-separated text and such text back into records. csv_record passes each
 * field through csv_field, and read_csv undoes that quoting in one forward pass, its nested loops
 * sharing one index and one line counter. The first malformed field ends the pass with an
 * exception, so no partial result is returned.
 */
#include "io/csv.hpp"

#include "io/run_error.hpp"

namespace chiextract::detail {

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string csv_record(std::span<const std::string> fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_field(fields[i]);
  }
  return line + '\n';
}

std::vector<CsvRecord> read_csv(std::string_view text, std::string_view file) {
  std::vector<CsvRecord> records;
  std::size_t i = 0;
  std::size_t line = 1;
  const auto fail = [&](const std::string& what) {
    throw file_error("reading", file, "line " + std::to_string(line) + ": " + what);
  };
  while (i < text.size()) {
    std::vector<std::string> record;
    const std::size_t record_line = line;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            // An open quote swallows the rest of the text, so the error names the line the record
            // starts on, not the last one.
            line = record_line;
            fail("a quoted field is not closed");
          }
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') &&
            !(text[i] == '\r' && i + 1 == text.size()))
          fail("text after the closing quote of a field");
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') field += text[i++];
        // One CR before LF or the end belongs to the line end; a CR before a comma stays in the
        // field.
        if (!field.empty() && field.back() == '\r' && (i == text.size() || text[i] == '\n'))
          field.pop_back();
        if (field.find('"') != std::string::npos) fail("a quote inside an unquoted field");
      }
      record.push_back(std::move(field));
      // A comma promises another field, so a text ending in "a," gives "a" and an empty field.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // Only a quoted field leaves its CR here; the unquoted branch has already consumed it.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') {
        ++i;
        ++line;
      }
      break;
    }
    records.push_back({record_line, std::move(record)});
  }
  return records;
}

}  // namespace chiextract::detail
