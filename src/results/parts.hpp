#pragma once
// The part files of a run (OUT.h5.parts/): each block's rows written as
// soon as they are done, and the parts a run takes up again, which --resume
// decides here alone: the sound parts of the same run, chosen to cover the
// rows without overlap, and the rows that none covers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/part_file.hpp"
#include "results/results_file.hpp"

namespace chiextract::results {

inline constexpr std::string_view kPartExtension = ".part";

// The name of the part file of rows [first, first + count).
std::string part_name(std::size_t first, std::size_t count);

// Writes the part file `path` of rows [first, first + rows.size()) of the
// series of `spectra` rows whose inputs hash to `run`, with the series'
// header (so that a merge of shards' parts needs nothing else), under a
// temporary name renamed when complete; no libhdf5 call, so that threads
// write parts at once. A part that is a whole chunk is padded to the shape
// `seen` so far, when given. Returns the summary written. Throws
// ResultsError when it cannot be written.
PartSummary write_part(const std::filesystem::path& path, std::uint64_t run, const SeriesHeader& header,
                std::size_t spectra, std::size_t first, std::span<const SpectrumResult> rows,
                ShapeSeen* seen = nullptr);

PartHeader read_part_header(const std::filesystem::path& path);

std::optional<PartInfo> read_part_info(const std::filesystem::path& path, std::uint64_t run, PartCheck check);

// Parts covering rows [0, spectra) without overlap, in row order, chosen
// from `found` (the first of two overlapping parts wins); `missing` gets
// the rows none covers, as [first, end) ranges.
std::vector<PartInfo> choose_parts(std::vector<PartInfo> found, std::size_t spectra,
                                   std::vector<std::pair<std::size_t, std::size_t>>& missing);

// The parts of the run `run` in `folder` (checked as `check` says) that
// cover rows [0, spectra), as choose_parts() chooses them, and the rows
// none covers.
struct KeptParts {
  std::vector<PartInfo> parts;
  std::vector<std::pair<std::size_t, std::size_t>> missing;
};
KeptParts kept_parts(const std::filesystem::path& folder, std::uint64_t run, std::size_t spectra, PartCheck check);

}  // namespace chiextract::results
