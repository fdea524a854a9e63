/*
 * Opens a staged output file and later commits it, turning a refusal at either step into a
 * BatchError, so that callers have one error type to handle.
 */
#include "batch/streamed_file.hpp"

#include "batch/batch_error.hpp"

namespace chiextract::batch {

StreamedFile::StreamedFile(const std::filesystem::path& dir, std::string_view name) {
  const std::filesystem::path target = dir / name;
  try {
    file_.emplace(target, target.string(), "it");
  } catch (const chiextract::Refusal& e) {
    throw BatchError(e.what());
  }
}

void StreamedFile::commit() {
  try {
    file_->commit();
  } catch (const chiextract::Refusal& e) {
    throw BatchError(e.what());
  }
}

}  // namespace chiextract::batch
