/*
 * Splits raw text into blocks of number rows, each with the header lines before it. read_raw_file
 * classifies all lines first, then walks them once: rows fill the current block, while a comment
 * or a line of words closes it and waits in `pending` for the next. XDI fields and comments are
 * picked up on the way. Labels come last, from the XDI Column.N fields or a header line with as
 * many names as the block has columns. line_at and is_rule also serve the scan-log reader.
 */
#include "readers/text/raw_file.hpp"

#include <algorithm>
#include <cmath>

#include "readers/numbers.hpp"

namespace chiextract::beamline {

namespace {

// `row` has numbers only, `words` none and `mixed` some of both. A NaN or an infinity counts as a
// number here and is turned away when the row is stored.
enum class LineKind { blank, comment, row, words, mixed };

// The fields are views into the line, so the text must outlive them. They stay empty for blank and
// comment lines.
struct Classified {
  LineKind kind = LineKind::blank;
  std::vector<std::string_view> fields;
  bool starts_with_number = false;
};

Classified classify(std::string_view line) {
  Classified c;
  if (trim(line).empty()) return c;
  // Comments are told apart before the split, so a commented line of numbers is never taken for a
  // row.
  if (is_comment(line)) {
    c.kind = LineKind::comment;
    return c;
  }
  c.fields = split_fields(line);
  std::size_t numbers = 0;
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    if (parse_number(c.fields[i])) {
      ++numbers;
      if (i == 0) c.starts_with_number = true;
    }
  }
  if (numbers == c.fields.size())
    c.kind = LineKind::row;
  else
    c.kind = numbers == 0 ? LineKind::words : LineKind::mixed;
  return c;
}

// "Family.member: value" of an XDI header line (comment characters
// stripped), or false.
bool xdi_field(std::string_view text, RawField& out) {
  // The first colon splits, so a value may hold more of them: "Scan.start_time: 10:20:30" gives
  // the value "10:20:30". A blank in the name rules the line out, which keeps sentences from
  // passing as fields. `out` is changed only on success.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view name = text.substr(0, colon);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  for (const char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                    ch == '_' || ch == '.' || ch == '-';
    if (!ok) return false;
  }
  out.name = std::string(name);
  out.value = std::string(trim(text.substr(colon + 1)));
  return true;
}

// "Column.N" of an XDI field: N, or 0.
int xdi_column_number(std::string_view name) {
  const std::string n = lower(name);
  if (!n.starts_with("column.")) return 0;
  const std::string_view digits = std::string_view(n).substr(7);
  // At most four digits: N sizes the label lists in read_raw_file, so this holds them to 9999
  // entries.
  if (digits.empty() || digits.size() > 4) return 0;
  int v = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + (ch - '0');
  }
  return v;
}


// Looks for a bad value first, from left to right; only when every field is a finite number is the
// count of values the reason given.
std::string bad_row_message(int line, const Classified& c, int columns) {
  for (const std::string_view f : c.fields) {
    const auto v = parse_number(f);
    if (!v) return "line " + std::to_string(line) + ": '" + shown(f) + "' is not a number";
    if (std::isnan(*v)) return "line " + std::to_string(line) + ": a NaN value ('" + shown(f) + "')";
    if (!std::isfinite(*v))
      return "line " + std::to_string(line) + ": an infinite value ('" + shown(f) + "')";
  }
  return "line " + std::to_string(line) + " has " + std::to_string(c.fields.size()) +
         " values where the rows above it have " + std::to_string(columns);
}

}  // namespace

// Returns the line at `pos` without its LF or CRLF and moves `pos` past it. For "a\r\nb" the calls
// give "a" with pos 3, then "b" with pos 4, the end. A final newline adds no empty line for
// callers that loop while pos < size. The result is a view into `text`.
std::string_view line_at(std::string_view text, std::size_t& pos) {
  const std::size_t lf = text.find('\n', pos);
  const std::size_t stop = lf == std::string_view::npos ? text.size() : lf;
  std::string_view line = text.substr(pos, stop - pos);
  if (line.ends_with('\r')) line.remove_suffix(1);
  pos = lf == std::string_view::npos ? text.size() : lf + 1;
  return line;
}

// Case does not matter, and the first of several fields with the same name wins. A field with an
// empty value is still found.
std::optional<std::string> RawFile::field(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const RawField& f : fields)
    if (lower(f.name) == wanted) return f.value;
  return std::nullopt;
}

// True when a field of a header line can be a column's label: not a
// number, not starting with one ("1 Here" of a numbered sentence, "5 mm
// Teflon" of a sample's description), not a key of "key: value" or
// "key=value".
bool names_a_column(std::string_view field) {
  const std::vector<std::string_view> words = split_words(field);
  return !words.empty() && !parse_number(field) && !parse_number(words.front()) && !field.ends_with(':') &&
         field.find('=') == std::string_view::npos;
}

std::vector<std::string> labels_from_header(const std::vector<HeaderLine>& header, int columns) {
  for (auto it = header.rbegin(); it != header.rend(); ++it) {
    const std::string_view text = strip_comment(it->text);
    for (const auto& fields : {split_fields(text), split_commas(text)}) {
      if (static_cast<int>(fields.size()) != columns) continue;
      if (!std::all_of(fields.begin(), fields.end(), names_a_column)) continue;
      std::vector<std::string> labels;
      for (const std::string_view f : fields) labels.emplace_back(f);
      return labels;
    }
  }
  return {};
}

// Empty or blank text counts as a rule too, so callers that skip rules also skip empty comments.
bool is_rule(std::string_view text) {
  for (const char c : text)
    if (c != '-' && c != '=' && c != '*' && c != '_' && c != '~' && c != ' ' && c != '\t') return false;
  return true;
}

// Only the first line decides. The byte order mark is removed here as well, so the text may be
// passed with or without it.
bool looks_like_xdi(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t pos = 0;
  const std::string_view first = line_at(text, pos);
  return is_comment(first) && strip_comment(first).starts_with("XDI/");
}

RawFile read_raw_file(std::string_view text) {
  RawFile file;
  // The lines, classified; a UTF-8 byte order mark is not part of the first.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  // Every line is kept, blank ones included, so that index + 1 is the line number.
  for (std::size_t pos = 0; pos < text.size();) lines.push_back(line_at(text, pos));
  std::vector<Classified> kinds;
  kinds.reserve(lines.size());
  for (const std::string_view line : lines) kinds.push_back(classify(line));

  if (looks_like_xdi(text)) file.kind = FileKind::xdi;

  // The next line that is not blank, from index i on.
  auto next_filled = [&](std::size_t i) {
    while (i < lines.size() && kinds[i].kind == LineKind::blank) ++i;
    return i;
  };

  // Moved into the next block as its header; what is left at the end becomes the trailer.
  std::vector<HeaderLine> pending;  // header lines since the last block
  // Null between blocks. It is set anew whenever a block is added, so growth of file.blocks never
  // leaves it pointing at an old place.
  RawBlock* block = nullptr;        // the block being filled
  bool xdi_fields_open = true;
  bool xdi_comments_open = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Classified& c = kinds[i];
    const int number = static_cast<int>(i) + 1;
    // A blank line neither closes a block nor joins a header.
    if (c.kind == LineKind::blank) continue;
    bool in_block = false;
    if (c.kind == LineKind::row) {
      in_block = true;
    } else if (c.kind == LineKind::mixed && block != nullptr) {
      const std::size_t after = next_filled(i + 1);
      // Inside a block, "8990 abc 0.3" is a bad row because it starts with a number, and "abc 0.3
      // 0.5" is one if a row follows it. Otherwise a mixed line is a header line and ends the
      // block.
      in_block = c.starts_with_number || (after < lines.size() && kinds[after].kind == LineKind::row);
    }
    if (in_block) {
      if (block == nullptr) {
        file.blocks.emplace_back();
        block = &file.blocks.back();
        block->columns = static_cast<int>(c.fields.size());
        block->header = std::move(pending);
        // A moved-from vector has no stated contents, so it is emptied before it collects again.
        pending.clear();
      }
      const bool fits = c.kind == LineKind::row &&
                        static_cast<int>(c.fields.size()) == block->columns;
      bool finite = fits;
      if (fits) {
        // Remembers where the row starts, so that a row with a NaN or an infinity can be taken
        // back whole and `values` stays in step with `lines`.
        const std::size_t start = block->values.size();
        for (const std::string_view f : c.fields) {
          const double v = *parse_number(f);
          if (!std::isfinite(v)) finite = false;
          block->values.push_back(v);
        }
        if (finite)
          block->lines.push_back(number);
        else
          block->values.resize(start);
      }
      // `finite` is false for a row that does not fit as well. Only the first problem is kept, yet
      // good rows after it are still stored.
      if (!finite && !block->problem) block->problem = bad_row_message(number, c, block->columns);
      continue;
    }
    // A header line (or a trailer line, if no block follows).
    block = nullptr;
    pending.push_back({number, std::string(lines[i])});
    if (file.kind == FileKind::xdi && c.kind == LineKind::comment) {
      const std::string_view body = strip_comment(lines[i]);
      const std::string_view raw = trim(lines[i]);
      if (i == 0) continue;
      // Fields are read up to this line and free comments from here to the line of dashes.
      if (body.starts_with("//") || raw.starts_with("#//")) {
        xdi_fields_open = false;
        xdi_comments_open = true;
        continue;
      }
      if (raw.starts_with("#--") || body.starts_with("--")) {
        xdi_fields_open = false;
        xdi_comments_open = false;
        continue;
      }
      RawField f;
      f.line = number;
      if (xdi_fields_open && xdi_field(body, f)) {
        file.fields.push_back(std::move(f));
      } else if (xdi_comments_open) {
        file.comments.emplace_back(body);
      }
    }
  }
  // In a file without any block this holds all the header lines.
  file.trailer = std::move(pending);

  // XDI column names and units, for every block; else the header's label line.
  std::vector<std::string> xdi_labels, xdi_units;
  for (const RawField& f : file.fields) {
    const int n = xdi_column_number(f.name);
    if (n <= 0) continue;
    if (static_cast<int>(xdi_labels.size()) < n) {
      xdi_labels.resize(static_cast<std::size_t>(n));
      xdi_units.resize(static_cast<std::size_t>(n));
    }
    const auto words = split_words(f.value);
    if (!words.empty()) xdi_labels[n - 1] = std::string(words[0]);
    // "energy eV" gives the label "energy" and the unit "eV"; a second word that opens a remark
    // with "#" or "||" is no unit.
    if (words.size() > 1 && !words[1].starts_with("#") && !words[1].starts_with("||"))
      xdi_units[n - 1] = std::string(words[1]);
  }
  std::vector<HeaderLine> before;  // every header line so far, for blocks without a label line
  for (RawBlock& b : file.blocks) {
    before.insert(before.end(), b.header.begin(), b.header.end());
    std::vector<std::string> from_header = labels_from_header(b.header, b.columns);
    // A block whose own header names no columns takes the nearest earlier label line of the same
    // width.
    if (from_header.empty()) from_header = labels_from_header(before, b.columns);
    b.labels.assign(static_cast<std::size_t>(b.columns), "");
    b.units.assign(static_cast<std::size_t>(b.columns), "");
    for (int col = 0; col < b.columns; ++col) {
      const auto c = static_cast<std::size_t>(col);
      // Chosen column by column: an XDI name goes before the header's, which fills only the
      // columns XDI leaves unnamed and brings no unit.
      if (c < xdi_labels.size() && !xdi_labels[c].empty()) {
        b.labels[c] = xdi_labels[c];
        b.units[c] = xdi_units[c];
      } else if (c < from_header.size()) {
        b.labels[c] = from_header[c];
      }
    }
  }
  return file;
}

}  // namespace chiextract::beamline
