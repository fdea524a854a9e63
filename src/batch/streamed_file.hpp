#pragma once
// A file too long to assemble in memory (the summary and the report of a
// long series), written piece by piece and staged like every other output
// (detail::StagedFile): an interrupted write leaves the old file or none.
// The batch's errors are its own.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "io/output_files.hpp"

namespace chiextract::batch {

class StreamedFile {
 public:
  // Throws BatchError when the file cannot be created.
  StreamedFile(const std::filesystem::path& dir, std::string_view name);

  StreamedFile& operator<<(std::string_view text) {
    file_->stream() << text;
    return *this;
  }
  StreamedFile& operator<<(char c) {
    file_->stream() << c;
    return *this;
  }
  StreamedFile& operator<<(std::size_t n) {
    file_->stream() << n;
    return *this;
  }
  // Closes and renames the file; throws BatchError when it could not be
  // written whole.
  void commit();

 private:
  std::optional<detail::StagedFile> file_;
};

}  // namespace chiextract::batch
