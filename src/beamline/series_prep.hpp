#pragma once
// prepare_series() on files already read: what the fuzz harness calls to
// prepare bytes that are not on disk.
#include <filesystem>
#include <string>
#include <vector>

#include "chiextract/series.hpp"

namespace chiextract::beamline {

struct SeriesFile {
  std::filesystem::path path;  // as messages and the provenance name it
  std::string text;            // its bytes
};

// Prepares the scans of `files` as prepare_series() does.
PreparedSeries prepare_series_texts(const std::vector<SeriesFile>& files, const PrepOptions& options,
                                    const SeriesOptions& series);

}  // namespace chiextract::beamline
