/*
 * Turns what a user types for a column into an index, and lists a block's columns for messages.
 * Indices count from 0 inside the program, while numbers typed or shown count from 1, so the
 * conversion happens here. Refusals go through one helper that puts the file first, and those of
 * resolve_column end with the list of columns to choose from.
 */
#include "readers/column_names.hpp"

#include "chiextract/chiextract.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline {

namespace {

[[noreturn]] void refuse(std::string_view file, const std::string& detail) {
  throw Refusal("Error: file " + std::string(file) + ": " + detail);
}

}  // namespace

std::string column_name(const Scan& block, int column) {
  const auto c = static_cast<std::size_t>(column);
  if (c < block.labels.size() && !block.labels[c].empty()) return block.labels[c];
  return "col" + std::to_string(column + 1);
}

std::string column_list(const Scan& block) {
  std::string out;
  for (int c = 0; c < block.columns; ++c) {
    if (c > 0) out += ", ";
    out += std::to_string(c + 1);
    const auto i = static_cast<std::size_t>(c);
    if (i < block.labels.size() && !block.labels[i].empty()) out += " " + shown(block.labels[i]);
  }
  return out;
}

// Reads a label for every column, so labels must hold at least `columns` entries, empty ones
// included. The first match wins; unlike resolve_column, a repeated label is not refused.
int find_label(const Scan& block, std::string_view label) {
  const std::string wanted = lower(label);
  for (int c = 0; c < block.columns; ++c)
    if (lower(block.labels[static_cast<std::size_t>(c)]) == wanted) return c;
  return -1;
}

int resolve_column(const Scan& block, std::string_view named, std::string_view file,
                   std::string_view option) {
  const std::string_view s = trim(named);
  // At most six digits keeps std::stoi within int; a longer run of digits is looked up as a label.
  bool digits = !s.empty() && s.size() <= 6;
  for (const char ch : s)
    if (ch < '0' || ch > '9') digits = false;
  // A number is never tried as a label: in a file of 5 columns, 5 gives index 4, while 0 and 6 are
  // refused even if a column bears that label.
  if (digits) {
    const int n = std::stoi(std::string(s));
    if (n >= 1 && n <= block.columns) return n - 1;
    refuse(file, std::string(option) + " " + shown(s) + ": there is no column " + shown(s) +
                     "; the file has " + std::to_string(block.columns) + " columns: " +
                     column_list(block));
  }
  const std::string wanted = lower(s);
  int found = -1;
  for (int c = 0; c < block.columns; ++c) {
    // An empty name would match every unlabelled column, so it matches none and ends in the
    // refusal below.
    if (lower(block.labels[static_cast<std::size_t>(c)]) != wanted || wanted.empty()) continue;
    // The search runs on after a match so that a second one is noticed.
    if (found >= 0)
      refuse(file, std::string(option) + " " + shown(s) + ": the label names columns " +
                       std::to_string(found + 1) + " and " + std::to_string(c + 1) +
                       "; give the number; the columns are: " + column_list(block));
    found = c;
  }
  if (found < 0)
    refuse(file, std::string(option) + " " + shown(s) + ": no column is labelled '" + shown(s) +
                     "'; the columns are: " + column_list(block));
  return found;
}

}  // namespace chiextract::beamline
