#pragma once
// A file too long to assemble in memory (the summary and the report of a
// long series), written piece by piece under a temporary name and renamed
// when complete, like every other output: an interrupted write leaves the
// old file or none.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace chiextract::batch {

class StreamedFile {
 public:
  // Throws BatchError when the file cannot be created.
  StreamedFile(const std::filesystem::path& dir, std::string_view name);
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  // Removes the temporary file unless commit() was called.
  ~StreamedFile();

  StreamedFile& operator<<(std::string_view text) {
    out_ << text;
    return *this;
  }
  StreamedFile& operator<<(char c) {
    out_ << c;
    return *this;
  }
  StreamedFile& operator<<(std::size_t n) {
    out_ << n;
    return *this;
  }
  // Closes and renames the file; throws BatchError when it could not be
  // written whole.
  void commit();

 private:
  std::filesystem::path target_, partial_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace chiextract::batch
