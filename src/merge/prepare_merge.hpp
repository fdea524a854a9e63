#pragma once
// prepare_merge() on files already read: what the fuzz harness calls to
// prepare bytes that are not on disk.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/merge.hpp"

namespace chiextract::beamline {

struct MergeFile {
  std::filesystem::path path;  // as messages and the provenance name it
  std::string text;            // its bytes
};


// Where the reference edges go when no --ref-e0 is given and the scans
// are aligned on another's (the first of several files each prepared on
// its own): that scan's edge, and how the record names it.
struct AlignedOn {
  double edge = 0;  // eV
  std::string words;
};

// Prepares the scans of `files` as prepare_merge() does; with
// `aligned_on`, the reference edges go there instead of onto the first
// scan's.
PreparedMerge prepare_merge_texts(const std::vector<MergeFile>& files, const PrepOptions& options,
                                    const MergeOptions& merge, const std::optional<AlignedOn>& aligned_on = {});

}  // namespace chiextract::beamline
