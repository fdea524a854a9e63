// chiextract-batch: a series of spectra reduced on every core, each into a
// folder of its own, with a summary and a report page.
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "batch/batch.hpp"
#include "batch/batch_error.hpp"
#include "batch/full_figure.hpp"
#include "batch/job_list.hpp"
#include "batch/results_series.hpp"
#include "io/input_files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kExitUsage = 2;

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void on_stop_signal(int signal) { stop_signal.store(signal); }

// SIGINT and SIGTERM stop the batch between spectra; a second one ends the
// process at once, as without the handler.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The cores this process may run on (a cluster's job may get fewer than
// the machine has).
unsigned available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

batch::Shard parse_shard(const std::string& text) {
  const std::size_t slash = text.find('/');
  std::size_t index = 0, count = 0;
  const auto number = [](std::string_view s, std::size_t& v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    v = std::stoul(std::string(s));
    return true;
  };
  if (slash == std::string::npos || !number(std::string_view(text).substr(0, slash), index) ||
      !number(std::string_view(text).substr(slash + 1), count) || count == 0 || index >= count)
    throw batch::BatchError("--shard " + text + ": give I/N with 0 <= I < N, e.g. --shard 0/4");
  return {index, count};
}

struct CommandLine {
  std::vector<std::string> args;
  std::string list;
  bool merge = false;
  bool norm = false;
  unsigned threads = 0;
  std::string out = "batch";
  bool out_given = false;
  bool resume = false;
  std::string shard;
  bool no_report = false;
  bool no_figures = false;
  bool figures = false;
  std::string results;
  bool exported = false;
  bool quiet = false;
  bool version = false;
};

int run(const CommandLine& cl) {
  if (cl.version) {
    std::cout << "chiextract-batch " << chiextract::version() << '\n';
    return 0;
  }
  if (cl.merge && !cl.results.empty()) {
    if (!cl.list.empty() || !cl.shard.empty() || cl.resume || !cl.args.empty())
      throw batch::BatchError("--merge --results OUT.h5 takes nothing else: it gathers OUT.h5.parts");
    return batch::merge_results(cl.results);
  }
  if (cl.merge) {
    if (!cl.list.empty() || !cl.shard.empty() || cl.resume)
      throw batch::BatchError("--merge takes output folders only (and -o, --no-report, --quiet)");
    std::vector<fs::path> outs(cl.args.begin(), cl.args.end());
    if (outs.empty()) outs.push_back(cl.out);
    const fs::path into = cl.out_given ? fs::path(cl.out) : outs.front();
    const batch::MergeResult m = batch::merge_batch(
        outs, into, !cl.no_report, cl.threads > 0 ? cl.threads : available_cores());
    if (m.missing > 0 && !cl.quiet)
      std::cerr << "chiextract-batch: " << m.missing << " of " << m.listed
                << " spectra have no result yet (the first is " << m.first_missing
                << "): run their shards again with --resume, then merge again\n";
    return m.status;
  }

  std::optional<chiextract::Parameters> shared;
  std::vector<std::string> spectra = cl.args;
  if (cl.list.empty()) {
    if (cl.args.size() < 2)
      throw batch::BatchError("give a PARFILE and at least one spectrum, or --list LIST");
    spectra.erase(spectra.begin());
  } else if (cl.args.size() > 1) {
    throw batch::BatchError("with --list give at most a PARFILE besides it, no spectra");
  } else {
    spectra.clear();
  }
  if (!cl.args.empty()) {
    try {
      shared = chiextract::read_parfile(cl.args.front());
    } catch (const chiextract::Refusal& e) {
      throw batch::BatchError(e.what());
    }
  }
  std::vector<batch::Entry> entries;
  if (!cl.list.empty()) {
    std::string text;
    try {
      text = read_text_file(cl.list, cl.list);
    } catch (const chiextract::Refusal& e) {
      throw batch::BatchError(e.what());
    }
    entries = batch::read_list(text, cl.list, fs::path(cl.list).parent_path(), shared);
  } else {
    for (const std::string& s : spectra) entries.push_back({s, *shared});
  }
  const std::vector<batch::Job> jobs = batch::make_jobs(std::move(entries));
  const batch::ProgressStyle progress = cl.quiet                ? batch::ProgressStyle::quiet
                                        : isatty(STDERR_FILENO) ? batch::ProgressStyle::terminal
                                                                : batch::ProgressStyle::plain;
  const unsigned threads = cl.threads > 0 ? cl.threads : available_cores();
  const chiextract::Variant variant =
      cl.norm ? chiextract::Variant::normalised : chiextract::Variant::difference;
  std::optional<batch::Shard> shard;
  if (!cl.shard.empty()) shard = parse_shard(cl.shard);

  if (!cl.results.empty()) {
    if (cl.out_given || cl.figures || cl.exported)
      throw batch::BatchError("--results writes one file: -o, --figures and --export are for folders");
    const batch::ListSource source(jobs, cl.list, variant);
    catch_stop_signals();
    return batch::run_results(source, {cl.results, threads, cl.resume, progress, shard}, stop_signal);
  }

  batch::BatchOptions options;
  options.out = cl.out;
  options.variant = variant;
  options.threads = threads;
  options.resume = cl.resume;
  options.report = !cl.no_report;
  options.figures = cl.figures;
  options.exported = cl.exported;
  options.progress = progress;
  options.shard = shard;
  catch_stop_signals();
  return batch::run_batch(jobs, options, stop_signal);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  CLI::App app{
      "Reduces a series of spectra on every core: each into OUT/NAME as chiextract leaves a "
      "folder, with OUT/summary.csv and OUT/report.html.\n"
      "  chiextract-batch [options] PARFILE SPECTRUM...\n"
      "  chiextract-batch [options] --list LIST [PARFILE]\n"
      "  chiextract-batch [options] --list LIST [PARFILE] --results OUT.h5\n"
      "  chiextract-batch --merge --results OUT.h5\n"
      "  chiextract-batch --merge OUT...",
      "chiextract-batch"};
  app.add_option("args", cl.args, "PARFILE and spectra; with --merge, the output folders");
  app.add_option("--list", cl.list,
                 "a file of spectrum paths, one a line, or a CSV with the header "
                 "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S; relative paths from its folder; an "
                 "entry naming a folder runs the spectrum of that folder's own PARFILE with "
                 "its values");
  app.add_flag("--merge", cl.merge, "merge the results of shards into one summary and report");
  app.add_flag("--norm", cl.norm, "chi divided by the background, as chiextract_norm");
  app.add_option("-j,--jobs", cl.threads, "threads (default: all cores)")->check(CLI::PositiveNumber);
  app.add_option("-o,--out", cl.out, "output folder (default: batch)")->each([&](const std::string&) { cl.out_given = true; });
  app.add_flag("--resume", cl.resume, "keep the spectra whose folder holds a result of the same inputs");
  app.add_option("--shard", cl.shard, "I/N: take spectra I, I+N, I+2N, ... of the list (from 0)");
  app.add_flag("--no-report", cl.no_report, "write no report.html");
  app.add_flag("--figures", cl.figures,
               batch::full_figures_built() ? "draw chiextract.png in every result folder (slow: "
                                             "none is drawn by default)"
                                           : "draw chiextract.png (this build draws none)");
  app.add_flag("--no-figures", cl.no_figures, "no chiextract.png in the folders (the default; kept "
                                              "for older scripts)");
  app.add_option("--results", cl.results,
                 "write every result into one HDF5 file OUT.h5 instead of folders; with --merge, "
                 "gather the parts shards left in OUT.h5.parts");
  app.add_flag("--export", cl.exported,
               "write NAME.chi and NAME.chir (chi(k) and its transform as column files for "
               "fitting programs) in every result folder");
  app.add_flag("--quiet", cl.quiet, "no progress on standard error");
  app.add_flag("--version", cl.version, "print the version");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  int status = kExitUsage;
  try {
    status = run(cl);
  } catch (const batch::BatchError& e) {
    std::cerr << "chiextract-batch: " << e.what() << '\n';
  }
  batch::release_full_figure_caches();
  return status;
}
