#pragma once
// The reading of a raw beamline file: XDI 1.0 or a plain column file, its
// header and its blocks of rows of numbers. Forming mu from the columns is
// not done here (mu_formula.hpp).
//
// A line is blank, a comment (its first character other than a blank is
// one of # ; ! %), a row (every field a number, fields separated by blanks,
// tabs or commas), a line of words (no field a number) or a mixed line.
// A block is a run of rows; blank lines do not end it. A mixed line inside
// a run (after a row, and either starting with a number or followed by a
// row) belongs to the block as a bad row; any other mixed line, a line of
// words or a comment ends the block and is a header line of the next one.
// So header lines that hold only numbers (gains, offsets) make blocks of
// their own, which a line holding a word ends: the data of a file of one
// scan are its last block. Each block records the first bad row it holds
// (a different number of values, a word, a NaN or an infinity) rather than
// refusing it, so that a caller refuses only the blocks it uses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/scan_table.hpp"

namespace chiextract::beamline {

enum class FileKind { xdi, plain };

// A header line as the file holds it, with its line number (from 1).
struct HeaderLine {
  int line = 0;
  std::string text;  // without its line end
};

// An XDI header field "Family.member: value".
struct RawField {
  int line = 0;
  std::string name;   // as written, e.g. "Mono.d_spacing"
  std::string value;  // trimmed
};

// A block's columns are the number of values of its first row.
struct RawBlock : ScanTable {
  std::vector<HeaderLine> header;  // the lines between the previous block and this one
};

struct RawFile {
  FileKind kind = FileKind::plain;
  std::vector<RawField> fields;       // XDI header fields, in file order
  std::vector<std::string> comments;  // XDI free comments (between /// and ---), stripped
  std::vector<RawBlock> blocks;       // in file order; may be empty (no data rows)
  std::vector<HeaderLine> trailer;    // lines after the last block

  // The value of the XDI field of this name (without regard to case), or
  // empty.
  std::optional<std::string> field(std::string_view name) const;
};

// The line of `text` that starts at `pos`, without its LF or CR LF; `pos`
// moves to the start of the next line (text.size() after the last).
std::string_view line_at(std::string_view text, std::size_t& pos);

// True when the text (comment characters stripped) is a rule: only
// dashes, equals signs, stars, underscores, tildes and blanks, or nothing.
bool is_rule(std::string_view text);

// True when the first line (after a UTF-8 byte order mark) is a comment
// starting "XDI/": the file is read as XDI.
bool looks_like_xdi(std::string_view text);

// Reads the whole text of a file. Never throws on any content (binary bytes
// read as words); the refusals are the caller's, from the blocks' problems
// and contents.
RawFile read_raw_file(std::string_view text);

// The column labels of a block of `columns` columns from the header lines
// before it (searched from the last one back): the words (separated by
// blanks, tabs or commas), or else the comma-separated fields (which may
// hold blanks: "Energy (eV), I0 (counts)"), of the last header line
// (comment characters stripped) that has exactly `columns` of them, each a
// name: not a number, not starting with one (prose: "1 Here, 2 is, 3 a",
// "5 mm Teflon, stirred 4 hrs"), no "key:" or "key=value". Empty when no
// line fits: the columns are then numbers.
std::vector<std::string> labels_from_header(const std::vector<HeaderLine>& header, int columns);

}  // namespace chiextract::beamline
