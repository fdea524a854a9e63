#pragma once
// Files written under a temporary name beside their own and renamed over
// it once complete, so that a stopped run leaves the old file or none.
#include <filesystem>
#include <system_error>

#include "results/results_error.hpp"

namespace chiextract::results {

inline std::filesystem::path partial_name(const std::filesystem::path& path) {
  return path.parent_path() / (path.filename().string() + ".partial");
}

// Renames the complete temporary file; throws ResultsError naming `to`
// when it cannot (the temporary file then removed).
inline void rename_done(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (ec) {
    std::filesystem::remove(from, ec);
    throw ResultsError("Error writing file " + to.string() + ": " + ec.message());
  }
}

// Removes the temporary file unless released.
struct RemoveUnlessDone {
  std::filesystem::path path;
  bool done = false;
  ~RemoveUnlessDone() {
    std::error_code ec;
    if (!done) std::filesystem::remove(path, ec);
  }
};

}  // namespace chiextract::results
