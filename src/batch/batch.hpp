#pragma once
// A batch: the spectra of a list reduced on a pool of threads into OUT, the
// summary in input order, the report; and the merge of shards' results.
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/job_list.hpp"
#include "batch/progress.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::batch {

inline constexpr int kExitAllRan = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitSignal = 128;  // plus the signal's number

// This run takes spectra index, index + count, index + 2 count, ... of the
// list, counted from 0.
struct Shard {
  std::size_t index = 0;
  std::size_t count = 1;
};

struct BatchOptions {
  std::filesystem::path out = "batch";
  chiextract::Variant variant = chiextract::Variant::difference;
  unsigned threads = 1;
  bool resume = false;
  bool report = true;
  bool figures = true;  // the full figure in each folder, when the build draws them
  bool exported = false;  // NAME.chi and NAME.chir in each folder that went through
  ProgressStyle progress = ProgressStyle::quiet;
  std::optional<Shard> shard;
};

// Runs the jobs (those of the shard, when one is given) and returns the
// exit status: 0 when every spectrum ran, 1 when any was refused, 128 + the
// signal when `stop_signal` was set before the end (no new spectrum is
// taken then; the running ones finish and the summary holds what is done).
// A run of the whole list writes OUT/summary.csv and OUT/report.html; a
// shard leaves them to --merge. Throws BatchError when OUT cannot be
// written.
int run_batch(std::span<const Job> jobs, const BatchOptions& options,
              const std::atomic<int>& stop_signal);

// A batch's list as OUT/spectra.csv holds it: the folder name and the
// spectrum path of each, in input order. Throws BatchError naming `file`
// and the line when the text is not of that shape or a name could lead out
// of the folder.
std::vector<std::pair<std::string, std::string>> read_manifest(std::string_view text,
                                                               std::string_view file);

struct MergeResult {
  int status = kExitAllRan;  // 0 when every spectrum ran, 1 when any was refused or is missing
  std::size_t listed = 0;    // spectra in the list
  std::size_t missing = 0;   // of them, those with no result in any folder
  std::string first_missing;
};

// Merges what shards wrote into the folders `outs` (one shared folder or
// several; the list is the first one's) into summary.csv and report.html
// in `into`, reading the folders on `threads` threads. Throws BatchError
// when the first folder holds no batch's list or `into` cannot be written.
MergeResult merge_batch(std::span<const std::filesystem::path> outs,
                        const std::filesystem::path& into, bool report, unsigned threads);

}  // namespace chiextract::batch
