#pragma once
// Comma-separated values as RFC 4180 has them: fields quoted with '"' when
// they hold a comma, a quote, CR or LF, a quote inside doubled; records end
// with CR LF or LF.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::detail {

// One field, quoted only when it must be.
std::string csv_field(std::string_view text);

// One record: the fields joined by commas and ended by LF.
std::string csv_record(std::span<const std::string> fields);

struct CsvRecord {
  std::size_t line = 0;  // the line it starts on, from 1
  std::vector<std::string> fields;
};

// The records of a whole text. A final record without its line end counts;
// empty lines are records of one empty field and are kept (callers skip
// them). Throws RunError ("Error reading file FILE: line N: ...") naming
// `file` and the line when a quoted field is not closed, a closing quote
// is followed by anything but a comma or the line end, or an unquoted
// field holds a quote.
std::vector<CsvRecord> read_csv(std::string_view text, std::string_view file);

}  // namespace chiextract::detail
