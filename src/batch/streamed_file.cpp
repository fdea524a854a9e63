/*
 * Text goes to NAME.part until commit() renames it to NAME; a commit that throws leaves committed_
 * false, so the destructor still deletes the partial file.
 */
#include "batch/streamed_file.hpp"

#include "batch/batch_error.hpp"

namespace chiextract::batch {

StreamedFile::StreamedFile(const std::filesystem::path& dir, std::string_view name)
    : target_(dir / name), partial_(dir / (std::string(name) + ".part")) {
  out_.open(partial_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) throw BatchError("Error opening file " + target_.string() + ": it cannot be created");
}

StreamedFile::~StreamedFile() {
  if (committed_) return;
  out_.close();
  std::error_code ignored;
  std::filesystem::remove(partial_, ignored);
}

void StreamedFile::commit() {
  out_.close();
  std::error_code ec;
  // Closing flushes what was buffered, so a full disk may show only now; a stream that failed here
  // or earlier is not renamed.
  if (out_) std::filesystem::rename(partial_, target_, ec);
  if (!out_ || ec)
    throw BatchError("Error writing file " + target_.string() + ": " +
                     (ec ? ec.message() : std::string("it could not be written")));
  committed_ = true;
}

}  // namespace chiextract::batch
