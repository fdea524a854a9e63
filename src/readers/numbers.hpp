#pragma once
// Numbers and words of a raw beamline file's lines.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::beamline {

// The value of a number token in any usual form: optional sign, digits with
// an optional decimal point (".89", "5."), an optional exponent with E, e,
// D or d and an optional sign ("1.5e3", "1.5E+03", "1.5D3"); also the
// spellings of a NaN or an infinity ("nan", "NaN", "inf", "-Infinity", any
// case), which give a value that is not finite. Empty for anything else.
// A value too large for a double gives an infinity.
std::optional<double> parse_number(std::string_view token);

// The tokens of a data line: separated by blanks, tabs or commas (a comma
// with blanks around it is one separator; two commas in a row are one
// separator too, so an empty field shortens the row).
std::vector<std::string_view> split_fields(std::string_view line);

// The blank-separated words of a line.
std::vector<std::string_view> split_words(std::string_view line);

// The pieces of `text` between each `separator`, as they stand (empty
// ones kept): "a,,b" gives "a", "", "b".
std::vector<std::string_view> split_on(std::string_view text, char separator);

// The comma-separated fields of a line, each trimmed of blanks.
std::vector<std::string_view> split_commas(std::string_view line);

// `text` cut to at most `size` bytes without leaving part of a UTF-8
// sequence: cut, the last character the cut reached is dropped whole.
std::string utf8_prefix(std::string_view text, std::size_t size);

// The line without leading blanks and comment characters (# ; ! %) and
// without trailing blanks: "# # energy i0" gives "energy i0".
std::string_view strip_comment(std::string_view line);

// True when the first character other than a blank is a comment character.
bool is_comment(std::string_view line);

// The text with blanks trimmed at both ends.
std::string_view trim(std::string_view text);

// Lower case of ASCII letters.
std::string lower(std::string_view text);

// A text fit for a message: at most `max` characters, anything but
// printable ASCII as '?', "..." when cut.
std::string shown(std::string_view text, std::size_t max = 40);

// A value as a message shows it: the shortest text that reads back.
std::string number_text(double v);

}  // namespace chiextract::beamline
