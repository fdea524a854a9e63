#include "series/files_beside.hpp"

#include <system_error>
#include <unordered_map>

namespace chiextract::batch {

namespace {

namespace fs = std::filesystem;

// A folder of fewer spectra is not listed: a look for each file is cheaper
// (a list of prepared folders has one spectrum in each).
constexpr std::size_t kFewestListed = 4;

std::string key(const std::string& folder, const std::string& name) { return folder + '\0' + name; }

}  // namespace

FilesBeside::FilesBeside(std::span<const Job> jobs) {
  std::unordered_map<std::string, std::size_t> spectra;  // of each folder
  for (const Job& job : jobs) ++spectra[fs::path(job.path).parent_path().string()];
  for (const auto& [folder, count] : spectra) {
    if (count < kFewestListed) continue;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    std::unordered_set<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.insert(it->path().filename().string());
    if (ec) continue;  // not listed: its files are asked for one by one
    listed_.insert(folder);
    for (const std::string& name : names) files_.insert(key(folder, name));
  }
}

bool FilesBeside::has(const fs::path& file) const {
  const std::string folder = file.parent_path().string();
  if (listed_.contains(folder)) return files_.contains(key(folder, file.filename().string()));
  std::error_code ec;
  return fs::exists(file, ec);
}

}  // namespace chiextract::batch
