#include "io/output_files.hpp"

#include <filesystem>
#include <ostream>

#include "io/format.hpp"
#include "io/run_error.hpp"

namespace {

constexpr const char* kHistory = "HISTORY.DAT";
constexpr std::size_t kMaxColumns = 4;

}  // namespace

void open_history(RunLog& log, std::ostream& console) {
  log.console = &console;
  log.history.open(kHistory, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!log.history) throw file_error("opening", kHistory, "it cannot be created");
}

void console_line(RunLog& log, std::string_view line) {
  if (line.starts_with(' ')) line.remove_prefix(1);
  *log.console << line << '\n';
  log.console->flush();
}

void log_line(RunLog& log, std::string_view line) {
  console_line(log, line);
  log.history << line << '\n';
  log.history.flush();
  if (!log.history) throw file_error("writing", kHistory, "the line could not be written");
}

void close_history(RunLog& log) {
  log.history.close();
  if (!log.history) throw file_error("writing", kHistory, "it could not be closed");
}

void write_table(const std::string& file, std::string_view header,
                 std::span<const std::span<const float>> columns, int rows) {
  const std::string partial = file + ".part";
  {
    std::ofstream out(partial, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) throw file_error("opening", file, "it cannot be created");
    out << header << '\n';
    float row[kMaxColumns];
    for (int i = 0; i < rows && out; ++i) {
      for (std::size_t c = 0; c < columns.size(); ++c) row[c] = columns[c][i];
      out << table_row(std::span<const float>(row, columns.size())) << '\n';
    }
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      throw file_error("writing", file, "the table could not be written");
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    throw file_error("writing", file, ec.message());
  }
}
