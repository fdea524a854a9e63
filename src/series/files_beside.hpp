#pragma once
// The files in the folders of a list's spectra, listed once, so that each
// spectrum's NAME.prep.json and NAME.nor are looked for without a call to
// the file system each (a list of 3000 spectra in one folder made 6000
// such calls, 3000 of them one after the other before the first spectrum
// ran, where one listing of the folder does).
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>

#include "batch/job_list.hpp"

namespace chiextract::batch {

class FilesBeside {
 public:
  explicit FilesBeside(std::span<const Job> jobs);
  // Whether `file` is there (in a folder that could not be listed: asked
  // of the file system).
  bool has(const std::filesystem::path& file) const;

 private:
  std::unordered_set<std::string> listed_;  // the folders listed, as the jobs name them
  std::unordered_set<std::string> files_;   // their files: folder, NUL, name
};

}  // namespace chiextract::batch
