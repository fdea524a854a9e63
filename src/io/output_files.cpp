/*
 * Keeps the run's log, derives the console's text from it and writes output files whole. Tables
 * and texts both pass through write_whole, which opens a StagedFile, fills its stream and commits
 * it; an exception before the commit ends leaves the clean-up to the destructor.
 */
#include "io/output_files.hpp"

#include <fstream>

#include "io/fields.hpp"
#include "io/lines.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

// table_text gathers each row in an array of this size, so it takes at most four columns.
constexpr std::size_t kMaxColumns = 4;
constexpr std::size_t kTitleShown = 32;  // characters of the title on the console

// Writes `file` in `dir` through `fill`, staged.
template <class Fill>
void write_whole(const std::filesystem::path& dir, std::string_view file, std::string_view what,
                 Fill&& fill) {
  StagedFile staged(dir / file, shown_path(dir, file), std::string(what));
  fill(staged.stream());
  staged.commit();
}

}  // namespace

StagedFile::StagedFile(const std::filesystem::path& target, std::string shown, std::string what)
    : target_(target), partial_(target), shown_(std::move(shown)), what_(std::move(what)) {
  // += adds no separator, so FT.DAT becomes FT.DAT.part in the same directory, which keeps the
  // later rename within one directory.
  partial_ += ".part";
  out_.open(partial_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) throw file_error("opening", shown_, "it cannot be created");
}

StagedFile::~StagedFile() {
  if (committed_) return;
  out_.close();
  // The error_code overload reports failure without throwing, as a destructor must not throw.
  std::error_code ignored;
  std::filesystem::remove(partial_, ignored);
}

void StagedFile::commit() {
  // Closing flushes what is still buffered, so the test below catches a failed flush as well as
  // any earlier failed write.
  out_.close();
  if (!out_) throw file_error("writing", shown_, what_ + " could not be written");
  std::error_code ec;
  std::filesystem::rename(partial_, target_, ec);
  if (ec) throw file_error("writing", shown_, ec.message());
  // Set last: after a failed close or rename the destructor still removes the partial file.
  committed_ = true;
}

void log_line(RunLog& log, std::string_view line) {
  log.text.append(line).push_back('\n');
  // The line is already in the log when the sink sees it; without a sink or callback it is only
  // kept in memory.
  if (log.sink != nullptr && log.sink->line) log.sink->line(line);
}

std::string_view console_view(std::string_view line) {
  // Only one blank goes: "  X" becomes " X".
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

std::string console_lines(std::string_view log) {
  std::string text;
  for (const std::string_view line : text_lines(log)) text.append(console_view(line)).push_back('\n');
  return text;
}

std::string console_title_line(std::string_view title) {
  return std::string(title.substr(0, kTitleShown)).append("\n");
}

std::string shown_path(const std::filesystem::path& dir, std::string_view file) {
  if (dir.empty() || dir == ".") return std::string(file);
  return (dir / file).string();
}

std::string table_text(std::string_view header, std::span<const std::span<const float>> columns,
                       int rows) {
  std::string text(header);
  text.push_back('\n');
  float row[kMaxColumns];
  for (int i = 0; i < rows; ++i) {
    // Every column must hold at least `rows` values.
    for (std::size_t c = 0; c < columns.size(); ++c) row[c] = columns[c][i];
    text.append(table_row(std::span<const float>(row, columns.size()))).push_back('\n');
  }
  return text;
}

void write_table(const std::filesystem::path& dir, std::string_view file, std::string_view text) {
  write_whole(dir, file, "the table", [&](std::ofstream& out) { out << text; });
}

void write_text(const std::filesystem::path& dir, std::string_view file, std::string_view text) {
  write_whole(dir, file, "the file", [&](std::ofstream& out) { out << text; });
}

}  // namespace chiextract::detail
