#pragma once
// The run log as a run builds it, and the files a run writes.
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace chiextract::detail {

// The log of one run in memory: every line (each ended by LF), one record
// per pass, and the sink that sees each line as soon as it is logged.
struct RunLog {
  std::string text;
  std::vector<chiextract::Pass> passes;
  const chiextract::LogSink* sink = nullptr;
};

// Appends one line to the log and hands it to the sink.
void log_line(RunLog& log, std::string_view line);

// The console shows a log line without its leading blank, if it has one.
std::string_view console_view(std::string_view line);

// The console of a run: kConsoleStart, the log's lines as console_lines
// shows them, then for a finished run console_title_line and kConsoleStop,
// for a refused one the refusal's message.
inline constexpr std::string_view kConsoleStart = "\f\n";
inline constexpr std::string_view kConsoleStop = "Stop - Program terminated.\n";
// Each line of a log through console_view, each ended by LF.
std::string console_lines(std::string_view log);
// The title's first 32 characters and LF, the line after a finished run's log.
std::string console_title_line(std::string_view title);

// The name a message gives to `file` in `dir`: the file alone for the
// current directory, else the whole path.
std::string shown_path(const std::filesystem::path& dir, std::string_view file);

// A table's text: the header line and `rows` rows of the given columns,
// each row through table_row, each line ended by LF.
std::string table_text(std::string_view header, std::span<const std::span<const float>> columns,
                       int rows);

// Writes a table's text as `file` in `dir` (replacing it), under a
// temporary name renamed when complete, so an interrupted run never leaves
// a truncated table. Throws RunError naming the file on failure.
void write_table(const std::filesystem::path& dir, std::string_view file, std::string_view text);

// Writes `text` as `file` in `dir` the same way, whole or not at all.
void write_text(const std::filesystem::path& dir, std::string_view file, std::string_view text);

// A file written under a temporary name beside it (NAME.part) and renamed
// over it once complete, as every output is: an interrupted write leaves
// the old file or none. Messages name it `shown` and what it holds `what`
// ("the table"); the temporary file is removed unless commit() was called.
class StagedFile {
 public:
  // Throws RunError ("Error opening file SHOWN: it cannot be created").
  StagedFile(const std::filesystem::path& target, std::string shown, std::string what);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
  std::ofstream& stream() { return out_; }
  // Closes and renames the file; throws RunError ("Error writing file
  // SHOWN: ...") when it could not be written whole or renamed.
  void commit();

 private:
  std::filesystem::path target_, partial_;
  std::string shown_, what_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace chiextract::detail
