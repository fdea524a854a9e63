#pragma once
// One spectrum of a results file (chiextract-batch --results) as the run
// it was: its tables, HISTORY.DAT and PARFILE read back as a run folder.
#include <cstddef>
#include <filesystem>

#include "chiextract/chiextract.hpp"

#include <string>

// Spectrum `index` (from 0) of `file`, and its name as the batch named it
// (the run's title names it so, with its row: "NAME (spectrum N of
// FILE)"). Throws chiextract::Refusal naming the file when it is not a
// results file, holds no such spectrum, or that spectrum was refused (the
// message says why).
struct ResultsRun {
  chiextract::Reduction run;
  std::string name;
};
ResultsRun results_run(const std::filesystem::path& file, std::size_t index);
