#pragma once
// chiextract-batch on a series written into one results file: a folder of
// raw files, or an HDF5 file of many spectra, each run once or followed
// while an acquisition writes it.
#include <optional>

#include "batch/batch.hpp"
#include "batch/progress.hpp"
#include "series/run.hpp"
#include "command_line.hpp"

namespace chiextract::batch_app {

// The spectra of `source` written into the results file on `threads`
// threads (SIGINT and SIGTERM stop them between spectra), then its report
// page unless --no-report or a shard. Returns the exit status.
int run_into_results(const batch::SeriesSource& source, const CommandLine& cl, unsigned threads,
                     batch::ProgressStyle progress, const std::optional<batch::Shard>& shard);

// chiextract-batch DIR [PARFILE] --results OUT.h5 [--follow]: one raw file
// per spectrum.
int run_folder_series(const CommandLine& cl, unsigned threads, batch::ProgressStyle progress,
                      const std::optional<batch::Shard>& shard);

// chiextract-batch F.h5 [selection] [PARFILE] --results OUT.h5.
int run_hdf5_series(CommandLine cl, unsigned threads, batch::ProgressStyle progress,
                    const std::optional<batch::Shard>& shard);

}  // namespace chiextract::batch_app
