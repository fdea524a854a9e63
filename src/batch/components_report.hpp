#pragma once
// The sections of a results file's report page on the series' components,
// when chiextract-series has found them: the scree plot and the scores
// against the series' axis (/entry/pca), with the target test's table; the
// weights against it with their uncertainty bands, the R-factor and the
// residuals as a heat map (/entry/lcf).
#include <filesystem>

#include "batch/series_axis.hpp"
#include "batch/streamed_file.hpp"

namespace chiextract::batch {

// Writes nothing when the file holds neither. Throws results::ResultsError
// when what it holds cannot be read.
void components_sections(StreamedFile& page, const std::filesystem::path& results_file, const SeriesAxis& axis);

}  // namespace chiextract::batch
