#include "batch/batch.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "batch/text_routines.hpp"
#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/marker.hpp"
#include "batch/out_files.hpp"
#include "batch/progress.hpp"
#include "batch/refusals.hpp"
#include "batch/report.hpp"
#include "batch/run_spectrum.hpp"
#include "batch/streamed_file.hpp"
#include "batch/summary.hpp"
#include "threads/ordered.hpp"
#include "threads/thread_pool.hpp"
#include "io/input_files.hpp"

namespace chiextract::batch {

using threads::each_index_watched;
using threads::for_each_ordered;

namespace {

namespace fs = std::filesystem;

constexpr auto kWakeUp = std::chrono::milliseconds(100);  // how often the main thread looks up
constexpr std::string_view kManifestHeader = "name,spectrum\n";

std::string shard_tag(const Shard& s) {
  return std::to_string(s.index) + "-of-" + std::to_string(s.count);
}

void write_manifest(std::span<const Job> jobs, const BatchOptions& options) {
  // Shards write the same list at once: each under a name of its own, then
  // renamed over the list.
  const std::string own = options.shard ? std::string(kManifestShardPrefix) + shard_tag(*options.shard)
                                        : std::string(kManifest);
  {
    StreamedFile list(options.out, own);
    list << kManifestHeader;
    for (const Job& job : jobs) {
      const std::string fields[] = {job.name, job.path};
      list << csv_record(fields);
    }
    list.commit();
  }
  if (!options.shard) return;
  std::error_code ec;
  fs::rename(options.out / own, options.out / kManifest, ec);
  if (ec)
    throw BatchError("Error writing file " + (options.out / kManifest).string() + ": " +
                     ec.message());
}

// summary.partial.csv: the rows as they finish, each flushed whole.
class PartialSummary {
 public:
  PartialSummary(const fs::path& out, const std::optional<Shard>& shard)
      : path_(out / (shard ? std::string(kShardPartialPrefix) + shard_tag(*shard) + ".csv"
                           : std::string(kPartialSummary))) {
    file_.open(path_, std::ios::out | std::ios::trunc | std::ios::binary);
    file_ << summary_header();
    file_.flush();
    if (!file_) throw BatchError("Error opening file " + path_.string() + ": it cannot be created");
  }

  void append(const Row& row) {
    const std::string line = csv_record(fields_of(row));
    const std::lock_guard lock(mutex_);
    file_ << line;
    file_.flush();
    if (!file_) throw BatchError("Error writing file " + path_.string() + ": a row could not be written");
  }

 private:
  fs::path path_;
  std::mutex mutex_;
  std::ofstream file_;
};

// What the pool of workers did.
struct PoolResult {
  std::vector<unsigned char> done;  // per job of the run: its folder holds a current result
  std::size_t refused = 0;
  int signal = 0;     // the stop signal that ended it early, or 0
  std::string error;  // the first error that stopped it, or empty
};

// Runs jobs[mine[0]], jobs[mine[1]], ... on `threads` workers that take them
// in order, each row appended to the partial summary as it finishes. The
// calling thread shows the progress and watches `stop_signal`: once it is
// set, or a worker fails, no new job is taken and the running ones finish.
PoolResult run_pool(std::span<const Job> jobs, std::span<const std::size_t> mine,
                    const RunSettings& settings, unsigned threads, PartialSummary& partial,
                    Progress& progress, const std::atomic<int>& stop_signal) {
  PoolResult result;
  result.done.assign(mine.size(), 0);  // each element written by the worker that took the job
  std::atomic<std::size_t> finished{0}, reduced{0}, refused{0}, flagged{0};
  std::atomic<bool> stop{false};
  const auto run_one = [&](std::size_t i) {
    // The signal is looked at here too, so that no spectrum starts once it
    // has come, however long the calling thread takes to notice it.
    if (stop_signal.load() != 0) {
      stop = true;
      return;
    }
    const Outcome o = run_spectrum(jobs[mine[i]], settings);
    partial.append(o.row);
    result.done[i] = 1;
    if (!o.kept) ++reduced;
    if (o.row.status != "ok") ++refused;
    if (o.row.status == "ok" && !o.row.flags.empty()) ++flagged;
    ++finished;
  };
  const auto look = [&] {
    if (result.signal == 0 && stop_signal.load() != 0) {
      result.signal = stop_signal.load();
      stop = true;
    }
    progress.update(finished, reduced, refused, flagged);
  };
  try {
    each_index_watched(mine.size(), threads, stop, kWakeUp, run_one, look);
  } catch (const std::exception& e) {
    // A folder that cannot be written (or memory exhausted): the batch
    // stops, and main reports the first such error.
    result.error = e.what();
  }
  progress.finish(finished, reduced, refused, flagged);
  if (result.signal == 0) result.signal = stop_signal.load();
  result.refused = refused;
  return result;
}

// summary.csv and report.html from the markers of the folders, in input
// order, read on `threads` threads; returns 0 when every row ran, else 1.
int write_outputs(std::span<const ReportEntry> places, std::size_t listed, const fs::path& into,
                  bool report, unsigned threads, bool quiet) {
  int status = kExitAllRan;
  StreamedFile summary(into, kSummary);
  summary << summary_header();
  Trends trends;
  RefusalCount refusals;
  for_each_ordered(
      places.size(), threads, threads * kMarkersPerThread, [&](std::size_t i) { return read_marker(places[i].dir()); },
      [&](std::size_t i, const std::optional<Marker>& m) {
        if (!m) {
          status = kExitRefused;
          return;
        }
        summary << csv_record(fields_of(m->row));
        if (m->row.status != "ok") {
          status = kExitRefused;
          refusals.add(places[i].index, m->row.name, m->row.message);
        }
        trends.add(places[i].index, m->row);
      });
  summary.commit();
  if (report) write_report(places, listed, std::move(trends), into, threads);
  refusals.say(listed, quiet);
  return status;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> read_manifest(std::string_view text,
                                                               std::string_view file) {
  const std::vector<detail::CsvRecord> records = batch_records(text, file);
  if (records.empty() || csv_record(records[0].fields) != kManifestHeader)
    throw BatchError("Error reading file " + std::string(file) + ": it is not a batch's list");
  std::vector<std::pair<std::string, std::string>> listed;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& f = records[r].fields;
    if (f.size() != 2 || f[0].empty() || f[0] == "." || f[0] == ".." ||
        f[0].find('/') != std::string::npos)
      throw BatchError("Error reading file " + std::string(file) + ": line " +
                       std::to_string(records[r].line) + " is not a name and a spectrum");
    listed.emplace_back(f[0], f[1]);
  }
  return listed;
}

int run_batch(std::span<const Job> jobs, const BatchOptions& options,
              const std::atomic<int>& stop_signal) {
  std::error_code ec;
  fs::create_directories(options.out, ec);
  if (ec || !fs::is_directory(options.out))
    throw BatchError("Error creating folder " + options.out.string() + ": " +
                     (ec ? ec.message() : std::string("a file of that name is in the way")));
  write_manifest(jobs, options);

  // The jobs of this run, in input order.
  std::vector<std::size_t> mine;
  const Shard shard = options.shard.value_or(Shard{});
  for (std::size_t i = shard.index; i < jobs.size(); i += shard.count) mine.push_back(i);

  PartialSummary partial(options.out, options.shard);
  const RunSettings settings{options.out, options.variant, options.resume, options.figures,
                             options.exported};
  Progress progress(mine.size(), options.progress);
  const PoolResult pool =
      run_pool(jobs, mine, settings, options.threads, partial, progress, stop_signal);
  if (!pool.error.empty()) throw BatchError(pool.error);

  if (!options.shard) {
    std::vector<ReportEntry> places;
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (pool.done[i]) places.push_back({mine[i], &options.out, jobs[mine[i]].name});
    write_outputs(places, jobs.size(), options.out, options.report, options.threads,
                  options.progress == ProgressStyle::quiet);
  }
  if (pool.signal != 0) {
    say_stopped(pool.signal, static_cast<std::size_t>(std::count(pool.done.begin(), pool.done.end(), 1)),
                mine.size(), options.out.string() + "/");
    return kExitSignal + pool.signal;
  }
  return pool.refused > 0 ? kExitRefused : kExitAllRan;
}

MergeResult merge_batch(std::span<const fs::path> outs, const fs::path& into, bool report,
                        unsigned threads) {
  const fs::path manifest = outs.front() / kManifest;
  std::string text;
  try {
    text = read_text_file(manifest.string(), manifest.string());
  } catch (const chiextract::Refusal& e) {
    throw BatchError(std::string(e.what()) + " (is " + outs.front().string() +
                     " the output folder of a batch?)");
  }
  const auto listed = read_manifest(text, manifest.string());
  std::vector<ReportEntry> places;
  std::size_t missing = 0;
  std::string first_missing;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string& name = listed[i].first;
    const auto out = std::find_if(outs.begin(), outs.end(), [&](const fs::path& o) {
      return fs::exists(o / name / kMarker);
    });
    if (out != outs.end())
      places.push_back({i, &*out, name});
    else if (missing++ == 0)
      first_missing = name;
  }
  std::error_code ec;
  fs::create_directories(into, ec);
  MergeResult result;
  result.status = write_outputs(places, listed.size(), into, report, threads, false);
  result.listed = listed.size();
  result.missing = missing;
  result.first_missing = first_missing;
  if (missing > 0) result.status = kExitRefused;
  return result;
}

}  // namespace chiextract::batch
