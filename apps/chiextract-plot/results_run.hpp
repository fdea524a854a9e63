#pragma once
// One spectrum of a results file (chiextract-batch --results) as the run
// it was: its tables, HISTORY.DAT and PARFILE read back as a run folder.
#include <cstddef>
#include <filesystem>

#include "chiextract/chiextract.hpp"

// Spectrum `index` (from 0) of `file`. Throws chiextract::Refusal naming
// the file when it is not a results file, holds no such spectrum, or that
// spectrum was refused (the message says why).
chiextract::Reduction results_run(const std::filesystem::path& file, std::size_t index);
