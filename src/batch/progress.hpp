#pragma once
// The progress of a batch on standard error: one line rewritten in place on
// a terminal, a plain line every few seconds otherwise, nothing when quiet.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace chiextract::batch {

enum class ProgressStyle { terminal, plain, quiet };

class Progress {
 public:
  Progress(std::size_t total, ProgressStyle style, std::FILE* out = stderr);
  // Shows the counts when it is time to (every call on a terminal is cheap:
  // the line is rewritten at most a few times a second). `reduced` counts
  // the spectra reduced by this run, which set the rate; `done` includes
  // those kept from an earlier run; `flagged` the rows of runs that went
  // through with a flag (shown when there are any).
  void update(std::size_t done, std::size_t reduced, std::size_t refused,
              std::size_t flagged = 0);
  // The last counts, and the end of the terminal's line.
  void finish(std::size_t done, std::size_t reduced, std::size_t refused,
              std::size_t flagged = 0);

 private:
  void show(std::size_t done, std::size_t reduced, std::size_t refused, std::size_t flagged,
            bool last);

  std::size_t total_;
  ProgressStyle style_;
  std::FILE* out_;
  std::chrono::steady_clock::time_point start_, shown_;
  std::size_t width_ = 0;  // of the terminal line last shown
};

// What a run stopped by `signal` says at its end (quiet or not): how many
// of its `total` spectra are done, kept in `kept_in`, and that the same
// command with --resume goes on from there.
void say_stopped(int signal, std::size_t done, std::size_t total, const std::string& kept_in,
                 std::FILE* out = stderr);

}  // namespace chiextract::batch
