#pragma once
// The names the merge of repeated scans had before "series" came to mean a
// sequence of spectra only: kept for one release, deprecated. Use
// chiextract/merge.hpp: MergeOptions, PreparedMerge, prepare_merge().
#include <filesystem>
#include <vector>

#include "chiextract/merge.hpp"

namespace chiextract {

using SeriesOptions [[deprecated("use chiextract::MergeOptions (chiextract/merge.hpp)")]] = MergeOptions;
using PreparedSeries [[deprecated("use chiextract::PreparedMerge (chiextract/merge.hpp)")]] = PreparedMerge;

[[deprecated("use chiextract::prepare_merge (chiextract/merge.hpp)")]] inline PreparedMerge prepare_series(
    const std::vector<std::filesystem::path>& files, const PrepOptions& options, const MergeOptions& merge) {
  return prepare_merge(files, options, merge);
}

}  // namespace chiextract
