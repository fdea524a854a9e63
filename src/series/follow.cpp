/*
 * Keeps OUT.h5 up to date with an input that still grows. Each round of follow_results() asks the
 * FollowedInput for a look, reduces the rows past `done` into part files with run_blocks(), and
 * from time to time gathers the parts into OUT.h5 and rewrites the report from it. Rows [0, done)
 * are covered by parts without a gap, which is what lets a resumed run go on from them. The
 * writer's end, --idle or a signal ends the loop; only the first gathers with the finished input's
 * header and removes the parts.
 */
#include "series/follow.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

#include "batch/batch_error.hpp"
#include "batch/report.hpp"
#include "results/parts.hpp"

namespace chiextract::batch {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kFollowTag = "follow";
constexpr auto kLookEvery = std::chrono::milliseconds(100);  // the longest wait between looks
constexpr auto kRoundGap = std::chrono::milliseconds(50);    // between rounds, so that parts hold a few rows
constexpr auto kGatherEvery = std::chrono::seconds(1);       // OUT.h5 made again at most this often...
constexpr int kGatherShare = 4;                              // ...and spending at most 1/4 of the time on it
constexpr auto kReportEvery = std::chrono::seconds(3);
constexpr int kReloadSeconds = 5;                            // of the page while the series grows
constexpr auto kShowEvery = std::chrono::seconds(5);         // the plain progress line
constexpr auto kTerminalEvery = std::chrono::milliseconds(250);

// One line of what the run holds: rewritten on a terminal, every few
// seconds otherwise.
class FollowLine {
 public:
  explicit FollowLine(ProgressStyle style) : style_(style) {}
  void show(std::size_t done, std::size_t refused, bool last) {
    if (style_ == ProgressStyle::quiet) return;
    const auto now = Clock::now();
    const bool terminal = style_ == ProgressStyle::terminal;
    // A terminal line is rewritten only when the count changed; elsewhere the line is due every
    // kShowEvery, changed or not.
    const bool due = terminal ? done != shown_done_ && now - shown_ >= kTerminalEvery : now - shown_ >= kShowEvery;
    if (!last && !due) return;
    if (last && !terminal && done == shown_done_) return;  // said already
    shown_ = now;
    shown_done_ = done;
    std::fprintf(stderr, "%schiextract-batch: following: %zu spectra in the results, %zu refused%s",
                 terminal ? "\r" : "", done, refused, terminal && !last ? "" : "\n");
    std::fflush(stderr);
  }

 private:
  ProgressStyle style_;
  Clock::time_point shown_{};
  std::size_t shown_done_ = std::numeric_limits<std::size_t>::max();
};

// Rows [0, n) of the parts kept: the rows before the first one none covers.
std::size_t rows_kept(const fs::path& folder, std::uint64_t run) {
  // Asks for far more rows than a series holds, so that the first missing range starts where the
  // unbroken cover from row 0 ends: parts for [0, 64) and [128, 192) give 64, and the rows from
  // 128 are reduced again.
  const auto [parts, missing] =
      results::kept_parts(folder, run, std::numeric_limits<std::size_t>::max() / 2, results::PartCheck::whole);
  return missing.empty() ? 0 : missing.front().first;
}

std::size_t gather_into(const fs::path& out, std::uint64_t run, std::size_t rows,
                        const results::SeriesHeader& header, unsigned threads,
                        const results::PrepRewrite& rewrite) {
  const auto [parts, missing] = results::kept_parts(parts_folder(out), run, rows, results::PartCheck::summary);
  try {
    return results::gather(parts, rows, header, out, threads, rewrite);
  } catch (const results::ResultsError& e) {
    throw BatchError(e.what());
  }
}

}  // namespace

int follow_results(FollowedInput& input, const FollowOptions& options,
                   const std::atomic<int>& stop_signal) {
  const fs::path folder = made_parts_folder(options.out);
  std::error_code ec;
  // The hash leaves out the input's bytes, which change as it grows, so parts kept at one length
  // still belong to the run at the next.
  const std::uint64_t run = run_hash({kFollowTag, input.identity()});
  if (!options.resume) {
    clear_folder(folder);
    fs::remove(options.out, ec);
  }
  std::size_t done = options.resume ? rows_kept(folder, run) : 0;
  std::size_t refused = 0;
  FollowLine line(options.progress);
  Progress quiet(0, ProgressStyle::quiet);
  const unsigned threads = std::max(1u, options.threads);

  auto last_new = Clock::now();
  auto last_gather = Clock::time_point{}, last_report = Clock::time_point{};
  auto gather_cost = Clock::duration{};
  // No count of rows equals this, so rows taken up by --resume are gathered even when no new ones
  // come.
  std::size_t gathered = std::numeric_limits<std::size_t>::max();
  results::SeriesHeader header;
  bool ended = false;
  int signal = 0;
  const auto gather_now = [&](const results::SeriesHeader& h, const results::PrepRewrite& rewrite) {
    const auto start = Clock::now();
    // This count covers the rows kept from an earlier run too, which that of run_blocks() does
    // not; between gathers it lags behind `done`.
    refused = gather_into(options.out, run, done, h, threads, rewrite);
    gathered = done;
    last_gather = Clock::now();
    gather_cost = last_gather - start;
  };
  const auto report_now = [&](bool growing) {
    if (options.report.empty() || done == 0) return;
    write_results_report(options.out, options.report,
                         growing ? std::optional<int>(kReloadSeconds) : std::nullopt);
    last_report = Clock::now();
  };

  for (;;) {
    if ((signal = stop_signal.load()) != 0) break;
    FollowedInput::Look look;
    try {
      look = input.look();
    } catch (const chiextract::Refusal& e) {
      throw BatchError(e.what());
    }
    ended = look.ended;
    const std::size_t now_rows = look.source ? look.source->size() : 0;
    // A resumed run may find no row beyond `done`, and its gather still needs a header.
    if (header.version.empty() && look.source) header = look.source->header();
    if (now_rows > done) {
      header = look.source->header();  // its count of spectra grows
      // The new rows in one block per thread.
      const std::size_t n = now_rows - done;
      // Rounded up, so that there are never more blocks than threads: 10 rows on 4 threads give
      // blocks of 3, 3, 3 and 1, and 2 rows give two blocks of 1.
      const std::size_t per = (n + threads - 1) / threads;
      std::vector<std::pair<std::size_t, std::size_t>> blocks;
      for (std::size_t first = done; first < now_rows; first += per)
        blocks.emplace_back(first, std::min(now_rows, first + per));
      const BlocksDone d =
          run_blocks(*look.source, blocks, {folder, run, header, now_rows, {}}, threads, quiet, done, stop_signal);
      if (d.signal != 0) {
        signal = d.signal;
        // Blocks may end out of order, so a stop can leave gaps: only the rows before the first
        // gap count as done.
        done = rows_kept(folder, run);
        break;
      }
      done = now_rows;
      last_new = Clock::now();
    }
    look.source.reset();
    const auto now = Clock::now();
    // The pause is counted from the end of the last gather: one that took 0.5 s is followed by at
    // least 2 s, one of 0.1 s by the full second. Once the input has ended, the gather after the
    // loop takes over.
    if (done != gathered && done > 0 && !ended &&
        now - last_gather >= std::max<Clock::duration>(kGatherEvery, gather_cost * kGatherShare)) {
      gather_now(header, {});
      if (Clock::now() - last_report >= kReportEvery) report_now(true);
    }
    line.show(done, refused, false);
    if (ended && now_rows <= done) break;
    // Idle time runs from the end of the last round that reduced new rows, or from the start when
    // none did.
    if (options.idle && now - last_new >= std::chrono::duration<double>(*options.idle)) break;
    input.wait(kLookEvery);
    std::this_thread::sleep_for(kRoundGap);
  }

  if (ended && signal == 0 && done > 0) {
    // The finished input's own header, and its records as a batch writes them.
    std::shared_ptr<const SeriesSource> whole;
    try {
      // Must come before prep_rewrite() below: FollowedHdf5 sets here the hash and size that its
      // rewrite captures.
      whole = input.finished();
    } catch (const chiextract::Refusal& e) {
      throw BatchError(e.what());
    }
    gather_now(whole->header(), input.prep_rewrite());
    fs::remove_all(folder, ec);
  } else if (done > 0 && done != gathered && !header.version.empty()) {
    // After a signal or --idle the parts stay for --resume. A header without a version means that
    // no look gave a source, and then OUT.h5 is not gathered.
    gather_now(header, {});
  }
  report_now(false);
  line.show(done, refused, true);
  if (signal == 0 && !ended)
    if (const std::string file = input.left_open(); !file.empty())
      std::fprintf(stderr,
                   "chiextract-batch: the writer of %s has not closed it (it stopped writing, or died): %s holds "
                   "the %zu spectra complete so far, and %s the rest of the run; if the writer goes on, the same "
                   "command with --resume goes on with it\n",
                   file.c_str(), options.out.string().c_str(), done, parts_folder(options.out).string().c_str());
  if (signal != 0) return kExitSignal + signal;
  return refused > 0 ? kExitRefused : kExitAllRan;
}

}  // namespace chiextract::batch
