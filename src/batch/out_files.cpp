/*
 * Tells by name alone whether a file belongs to the batch itself, in the output folder or in a run
 * folder; the disk is not looked at.
 */
#include "batch/out_files.hpp"

#include <algorithm>

namespace chiextract::batch {

namespace {

constexpr std::array<std::string_view, 4> kOutFiles = {kSummary, kPartialSummary, kReport,
                                                       kManifest};
constexpr std::string_view kTemporary = ".part";  // what write_text adds while it writes

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_shard_tag(std::string_view tag) {
  // The tag splits at the first "-of-", so 1-of-2-of-3 fails on its second part.
  const std::size_t of = tag.find("-of-");
  return of != std::string_view::npos && digits(tag.substr(0, of)) && digits(tag.substr(of + 4));
}

bool is_out_file(std::string_view name) {
  // Dropped first, so that report.html.part is judged as report.html.
  if (name.ends_with(kTemporary)) name.remove_suffix(kTemporary.size());
  if (std::find(kOutFiles.begin(), kOutFiles.end(), name) != kOutFiles.end()) return true;
  for (const std::string_view prefix : {kShardPartialPrefix, kManifestShardPrefix}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view tag = name.substr(prefix.size());
    // summary.partial.2-of-8.csv leaves 2-of-8 once the ending is off; the manifest's shard names
    // carry no ending.
    if (prefix == kShardPartialPrefix) {
      if (!tag.ends_with(".csv")) continue;
      tag.remove_suffix(4);
    }
    if (is_shard_tag(tag)) return true;
  }
  return false;
}

bool is_run_file(std::string_view name) {
  // Matching the beginning covers temporary names: FT.DAT.part counts as FT.DAT.
  return std::any_of(kRunFiles.begin(), kRunFiles.end(),
                     [&](std::string_view f) { return name.starts_with(f); });
}

}  // namespace chiextract::batch
