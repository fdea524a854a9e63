#pragma once
// The run log, the console and the result tables.
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

// HISTORY.DAT and the console. Lines that begin with a blank are shown on
// the console without it and stored in the log as they stand. Every log
// line is flushed, so the log shows how far a run got.
struct RunLog {
  std::ostream* console = nullptr;
  std::ofstream history;
};

// Creates (replaces) HISTORY.DAT; throws RunError naming it on failure.
void open_history(RunLog& log, std::ostream& console);

// One line to the console and to HISTORY.DAT (LF-terminated).
void log_line(RunLog& log, std::string_view line);

// One line to the console only (the leading-blank rule applies).
void console_line(RunLog& log, std::string_view line);

// Closes HISTORY.DAT; throws RunError naming it if anything was lost.
void close_history(RunLog& log);

// Writes `file` (replacing it) as the header line and `rows` rows of the
// given columns, each row through table_row. The table is written under a
// temporary name and renamed when complete, so an interrupted run never
// leaves a truncated table. Throws RunError naming the file on failure.
void write_table(const std::string& file, std::string_view header,
                 std::span<const std::span<const float>> columns, int rows);
