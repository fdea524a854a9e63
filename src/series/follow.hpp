#pragma once
// Following an acquisition: the spectra of an input reduced as the writer
// adds them, appended to OUT.h5 as they are done, until the writer ends,
// `--idle` seconds pass without a new spectrum, or a stop signal comes.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "batch/progress.hpp"
#include "series/run.hpp"

namespace chiextract::batch {

// An input that grows while it is read.
class FollowedInput {
 public:
  virtual ~FollowedInput() = default;

  struct Look {
    std::shared_ptr<const SeriesSource> source;  // the spectra complete now; null while none are
    bool ended = false;                          // the writer has finished: nothing more will come
  };
  // Looks at the input again. Its rows only ever grow: row i is the same
  // spectrum in every look. Throws Refusal when the input cannot be read.
  virtual Look look() = 0;
  // The finished input as a batch over it sees it (its header is the
  // results file's), once look() said it ended.
  virtual std::shared_ptr<const SeriesSource> finished() = 0;
  // What was written into the rows' preparation records while the input
  // grew, made what a batch over the finished input writes ({}: nothing).
  virtual results::PrepRewrite prep_rewrite() const { return {}; }
  // The text that names the input and its options for --resume (not a
  // hash of the input's bytes: they change while it grows).
  virtual std::string identity() const = 0;
  // Returns when something may have been added, or after `timeout`.
  virtual void wait(std::chrono::milliseconds timeout) = 0;
  // The file whose writer ends the input by closing it, while it has not
  // ("": an input with no such end, a folder).
  virtual std::string left_open() const { return ""; }
};

struct FollowOptions {
  std::filesystem::path out;  // OUT.h5
  unsigned threads = 1;
  bool resume = false;
  ProgressStyle progress = ProgressStyle::quiet;
  std::optional<double> idle;   // seconds without a new spectrum that end the run
  std::filesystem::path report;  // the page rewritten while following, "" for none
};

// Follows `input` into options.out: the rows complete at each look are
// reduced on the pool, kept as parts (so that --resume after any stop goes
// on from them) and OUT.h5 gathered again about every second while rows
// come. When the writer ends, the final OUT.h5 is the one a batch over the
// finished input writes, byte for byte, and the parts are removed. Returns
// 0 when every spectrum ran, 1 when any was refused, 128 + the signal when
// one stopped it (what was done is in OUT.h5 and kept for --resume). Ended
// by --idle while a writer has its file still open (it stopped, or died),
// it says so: OUT.h5 holds what is complete, and --resume goes on.
// Throws BatchError when OUT.h5 or a part cannot be written, or the input
// cannot be read.
int follow_results(FollowedInput& input, const FollowOptions& options,
                   const std::atomic<int>& stop_signal);

}  // namespace chiextract::batch
