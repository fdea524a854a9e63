#pragma once
// The field conventions of every console line, log line and table.
#include <span>
#include <string>
#include <string_view>

namespace chiextract::detail {

// Fixed field of width w with d decimals: rounded to nearest (ties to even
// on the exact binary value), no zero before the point when |v| < 1, a minus
// for v < 0 (not for -0), right-aligned; w asterisks when it does not fit
// or is not finite.
std::string fixed_field(float v, int w, int d);

// Integer right-aligned in w characters; w asterisks when it does not fit.
std::string integer_field(int v, int w);

// The leftmost w characters of a text, padded with blanks to w.
std::string text_field(std::string_view text, int w);

// The text without its trailing blanks (' ' only: tabs and line ends stay),
// as a name or title is kept once read from its padded field.
std::string_view without_trailing_blanks(std::string_view text);

// One free-format value, right-aligned in 15 characters: fixed notation with
// 6 decimals and 7 significant digits (further digits 0) for
// 1 <= |v| < 10000000, otherwise d.ddddddE+xx.
std::string free_value(float v);

// A table row: each value preceded by one blank in its 15-character field.
std::string table_row(std::span<const float> values);

// printf's "%.{decimals}f" and "%.{significant}g" as the C locale writes
// them, whatever the process's locale: for figures in messages and files.
std::string fixed_text(double v, int decimals);
std::string general_text(double v, int significant);

// The shortest decimal text that reads back as the same float (or double),
// for messages that name a value as read.
std::string shortest_text(float v);
std::string shortest_text(double v);

}  // namespace chiextract::detail
