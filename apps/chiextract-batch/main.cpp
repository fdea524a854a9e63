// chiextract-batch: a series of spectra reduced on every core, each into a
// folder of its own, with a summary and a report page.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "batch/batch_error.hpp"
#include "batch/full_figure.hpp"
#include "batch/job_list.hpp"
#include "batch/report.hpp"
#include "accepted_numbers.hpp"
#include "parse_command_line.hpp"
#include "series/run.hpp"
#include "command_line.hpp"
#include "io/input_files.hpp"
#include "process.hpp"
#include "series_runs.hpp"

using chiextract::detail::read_text_file;

namespace batch = chiextract::batch;

namespace {

namespace fs = std::filesystem;

using chiextract::batch_app::available_cores;
using chiextract::batch_app::catch_stop_signals;
using chiextract::batch_app::CommandLine;
using chiextract::batch_app::results_page;
using chiextract::batch_app::run_folder_series;
using chiextract::batch_app::run_hdf5_series;
using chiextract::batch_app::run_into_results;
using chiextract::batch_app::stop_signal;

// Given for a command line that does not parse and for a BatchError out of run.
constexpr int kExitUsage = 2;

// Reads I/N into a shard: 1/4 gives index 1 and count 4. The text is split at its first slash, so
// 1/4/2 leaves "4/2" as the count and is refused for its slash.
batch::Shard parse_shard(const std::string& text) {
  const std::size_t slash = text.find('/');
  std::size_t index = 0, count = 0;
  // Digits alone are let through, since stoul would also take a sign, leading spaces or trailing
  // text. The limit of nine digits keeps the value below 10^9, so stoul cannot throw out of range.
  const auto number = [](std::string_view s, std::size_t& v) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    v = std::stoul(std::string(s));
    return true;
  };
  // The order matters: the slash is tested before the substr calls that use its position, and the
  // numbers are read before they are compared. 4/4 is refused, because the last index of four
  // shards is 3.
  if (slash == std::string::npos || !number(std::string_view(text).substr(0, slash), index) ||
      !number(std::string_view(text).substr(slash + 1), count) || count == 0 || index >= count)
    throw batch::BatchError("--shard " + text + ": give I/N with 0 <= I < N, e.g. --shard 0/4");
  return {index, count};
}

// A PARFILE given beside a list of prepared folders runs every spectrum:
// said once, naming the folders' own PARFILEs left unused (the rows'
// messages say it again, each of its own).
void warn_of_folders_parfiles(std::span<const batch::Entry> entries, const std::string& parfile,
                              const std::string& list) {
  constexpr std::size_t kNamed = 3;  // folders named in the warning
  // The full list is collected before anything is printed, because the wording depends on the
  // count. Five folders give the first three paths, joined by commas, then "and 2 more"; a single
  // one takes the singular sentence.
  std::vector<std::string> unused;
  for (const batch::Entry& e : entries)
    if (!e.note.empty()) unused.push_back((fs::path(e.path).parent_path() / "PARFILE").string());
  if (unused.empty()) return;
  std::string named;
  for (std::size_t i = 0; i < std::min(unused.size(), kNamed); ++i) named += (i ? ", " : "") + unused[i];
  if (unused.size() > kNamed) named += " and " + std::to_string(unused.size() - kNamed) + " more";
  std::cerr << "Warning: the PARFILE given, " << parfile << ", runs every spectrum of " << list << ": the "
            << (unused.size() == 1 ? "folder's own PARFILE was" : std::to_string(unused.size()) +
                                                                   " folders' own PARFILEs were")
            << " not used (" << named << "); give the list alone to run each with its own\n";
}

// Either the library's own test or a known extension is enough. A file named .h5 that fails the
// first test therefore still goes to the HDF5 run and is not read as a PARFILE. The extensions are
// compared case by case, so RUN.H5 depends on is_hdf5_file alone.
bool is_hdf5_path(const fs::path& p) {
  static constexpr std::string_view kNames[] = {".h5", ".hdf5", ".hdf", ".nxs", ".nx5"};
  const std::string ext = p.extension().string();
  return chiextract::is_hdf5_file(p) ||
         std::find(std::begin(kNames), std::end(kNames), ext) != std::end(kNames);
}

// Chooses one mode and runs it to its exit status. The order of the tests is the rule: version,
// the two merges, an HDF5 file, a folder, then a list or plain spectra. Each mode refuses the
// options it cannot honour before it does any work, by a BatchError that main prints.
int run(const CommandLine& cl) {
  if (cl.version) {
    std::cout << "chiextract-batch " << chiextract::version() << '\n';
    return 0;
  }
  // Tested before the plain merge, which would otherwise take this command too, as both set
  // cl.merge.
  if (cl.merge && !cl.results.empty()) {
    if (!cl.list.empty() || !cl.shard.empty() || cl.resume || !cl.args.empty())
      throw batch::BatchError("--merge --results OUT.h5 takes nothing else: it gathers OUT.h5.parts");
    // A thread count of 0 means that -j was not given, since the option itself accepts nothing
    // below 1.
    const int status = batch::merge_results(cl.results, cl.threads > 0 ? cl.threads : available_cores());
    // Written whatever status the merge returned; that status is still the one handed back.
    if (!cl.no_report) batch::write_results_report(cl.results, results_page(cl.results));
    return status;
  }
  if (cl.merge) {
    if (!cl.list.empty() || !cl.shard.empty() || cl.resume)
      throw batch::BatchError("--merge takes output folders only (and -o, --no-report, --quiet)");
    std::vector<fs::path> outs(cl.args.begin(), cl.args.end());
    // With no folder named, the output folder itself is merged, which is "batch" unless -o says
    // otherwise.
    if (outs.empty()) outs.push_back(cl.out);
    // Without -o the merged summary goes into the first folder named, so --merge A B writes into
    // A.
    const fs::path into = cl.out_given ? fs::path(cl.out) : outs.front();
    const batch::MergeResult m = batch::merge_batch(
        outs, into, !cl.no_report, cl.threads > 0 ? cl.threads : available_cores());
    // Spectra without a result are told of on standard error; the exit status comes from
    // merge_batch and does not depend on --quiet.
    if (m.missing > 0 && !cl.quiet)
      std::cerr << "chiextract-batch: " << m.missing << " of " << m.listed
                << " spectra have no result yet (the first is " << m.first_missing
                << "): run their shards again with --resume, then merge again\n";
    return m.status;
  }

  // --quiet wins over the terminal test. Output sent to a file or a pipe gets the plain style.
  const batch::ProgressStyle progress = cl.quiet                ? batch::ProgressStyle::quiet
                                        : isatty(STDERR_FILENO) ? batch::ProgressStyle::terminal
                                                                : batch::ProgressStyle::plain;
  const unsigned threads = cl.threads > 0 ? cl.threads : available_cores();
  std::optional<batch::Shard> shard;
  // Parsed before the mode is chosen, so a malformed --shard is refused for a file, a folder and a
  // list alike.
  if (!cl.shard.empty()) shard = parse_shard(cl.shard);
  if (cl.idle && !cl.follow) throw batch::BatchError("--idle SECONDS goes with --follow");
  // Only the first argument decides, and only without --list, where it would be the PARFILE. The
  // HDF5 test comes first; a first argument that is neither HDF5 nor a folder falls through and is
  // read as a PARFILE below.
  if (!cl.args.empty() && cl.list.empty() && is_hdf5_path(cl.args.front()))
    return run_hdf5_series(cl, threads, progress, shard);
  if (!cl.args.empty() && cl.list.empty() && fs::is_directory(cl.args.front()))
    return run_folder_series(cl, threads, progress, shard);
  // Both kinds of series have returned by now. The refusals from here on catch series options
  // given with a list or with prepared spectra, where they would otherwise be dropped without a
  // word.
  if (cl.follow)
    throw batch::BatchError("--follow follows an HDF5 file or a folder being written: give F.h5 or DIR "
                            "first, with --results OUT.h5");
  if (!cl.ref.empty() || cl.ref_e0)
    throw batch::BatchError("--ref calibrates raw files on their reference foil, and a list names prepared "
                            "spectra: prepare the raw files calibrated (chiextract-prep --ref A B [--ref-e0 EV] "
                            "--dir DIR FILE...), then run the list DIR/spectra.csv, whose results keep each "
                            "spectrum's shift; or give a folder of the raw files (chiextract-batch DIR --ref A B "
                            "--results OUT.h5)");
  if (cl.prep.force)
    throw batch::BatchError("--force prepares the raw spectra of a series (an HDF5 file or a folder) whatever "
                            "their edge or foil, and a list names prepared spectra: prepare them with "
                            "chiextract-prep --force, then run the list");
  if (!cl.entries.empty() || !cl.selection.spectra.empty() || !cl.selection.time.empty() ||
      !cl.prep.energy.empty() || !cl.mu.empty() || !cl.trans.empty() || !cl.fluo.empty() || !cl.e0.empty())
    throw batch::BatchError("--entry, --energy, --mu, --trans, --fluo, --spectra, --time and --e0 select "
                            "the spectra of an HDF5 file, given first");

  // Stays empty when a list is given without a PARFILE; read_list receives it in that state.
  std::optional<chiextract::Parameters> shared;
  // Starts as a copy of all the arguments. Without a list the first is the PARFILE and is taken
  // off; with a list the one argument allowed is the PARFILE, so nothing is left to run from here.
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
    // The readers throw Refusal, while main catches BatchError. Without this change of type the
    // message would not reach the user as an ordinary error with status 2.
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
    std::vector<std::string> passed;
    // The list's own folder is handed over as the base for its relative paths, so the list can be
    // run from another directory.
    entries = batch::read_list(text, cl.list, fs::path(cl.list).parent_path(), shared, &passed);
    for (const std::string& line : passed) std::cerr << "Note: " << line << '\n';
    // Has to come before make_jobs, which takes the entries over by move.
    warn_of_folders_parfiles(entries, cl.args.empty() ? "" : cl.args.front(), cl.list);
  } else {
    // Dereferencing shared is sound here: without a list at least two arguments were required, so
    // the PARFILE was read above. Every spectrum gets its own copy of the parameters, with an
    // empty note.
    for (const std::string& s : spectra) entries.push_back({s, *shared, ""});
  }
  const std::vector<batch::Job> jobs = batch::make_jobs(std::move(entries));
  const chiextract::Variant variant =
      cl.norm ? chiextract::Variant::normalised : chiextract::Variant::difference;

  if (!cl.results.empty()) {
    // Refused after the inputs are read, so a faulty list or PARFILE is reported ahead of this
    // clash of options.
    if (cl.out_given || cl.figures || cl.exported)
      throw batch::BatchError("--results writes one file: -o, --figures and --export are for folders");
    // The source and the jobs it is built on both live until run_into_results has returned.
    const batch::ListSource source(jobs, cl.list, variant);
    return run_into_results(source, cl, threads, progress, shard);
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
  // Installed just before the work starts. While the inputs are being read, Ctrl-C still ends the
  // process at once, as there is nothing yet to stop between spectra.
  catch_stop_signals();
  return batch::run_batch(jobs, options, stop_signal);
}

}  // namespace

// Sets up the process, parses the options into a CommandLine and hands it to run, then turns the
// outcome into an exit status. The options are bound by reference to cl, so its fields hold their
// defaults until parsing fills them.
int main(int argc, char** argv) {
  chiextract::walk_hdf5_in_child_first();  // before any thread: libhdf5 crashes on some damaged files
  CommandLine cl;
  CLI::App app{
      "Reduces a series of spectra on every core: each into OUT/NAME as chiextract leaves a "
      "folder, with OUT/summary.csv and OUT/report.html.\n"
      "  chiextract-batch [options] PARFILE SPECTRUM...\n"
      "  chiextract-batch [options] --list LIST [PARFILE]\n"
      "  chiextract-batch [options] --list LIST [PARFILE] --results OUT.h5\n"
      "  chiextract-batch [options] F.h5 [selection] [PARFILE] --results OUT.h5\n"
      "  chiextract-batch [options] F.h5 [selection] [PARFILE] --results OUT.h5 --follow [--idle S]\n"
      "  chiextract-batch [options] DIR [PARFILE] --results OUT.h5 [--follow [--idle S]]\n"
      "  chiextract-batch --merge --results OUT.h5\n"
      "  chiextract-batch --merge OUT...",
      "chiextract-batch"};
  app.add_option("args", cl.args, "PARFILE and spectra; with --merge, the output folders");
  app.add_option("--list", cl.list,
                 "a file of spectrum paths, one a line, or a CSV with the header "
                 "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S; relative paths from its folder; an "
                 "entry naming a folder runs the spectrum of that folder's own PARFILE with "
                 "its values (a PARFILE given runs them all)");
  app.add_flag("--merge", cl.merge, "merge the results of shards into one summary and report");
  app.add_flag("--norm", cl.norm, "chi divided by the background, as chiextract_norm");
  // The lower bound of 1 leaves 0 free to mean "all cores" in run.
  app.add_option("-j,--jobs", cl.threads, "threads (default: all cores)")
      ->check(chiextract::cli::whole_number(1u, "POSITIVE"));
  // The callback records that -o was typed. The default and an explicit -o batch give the same
  // string, yet only the second must be refused with --results or redirect a merge.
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
  app.add_flag("--follow", cl.follow,
               "with an HDF5 file or a folder and --results: reduce the spectra already written, then "
               "those the acquisition appends (SWMR) or the files it writes into the folder, until "
               "the HDF5 writer closes its file, --idle or Ctrl-C");
  app.add_option("--idle", cl.idle, "with --follow: stop after SECONDS without a new spectrum")
      ->check(chiextract::cli::positive_number());
  app.add_flag("--quiet", cl.quiet, "no progress on standard error");
  // The selection of an HDF5 series, as chiextract-prep takes it.
  app.add_option("--entry", cl.entries, "of an HDF5 file: the entries to read (default: the only one)")
      ->type_name("NAME[,NAME...]|all");
  app.add_option("--energy", cl.prep.energy, "of an HDF5 file: the energy dataset, relative to each entry")
      ->type_name("PATH");
  auto* mu_opt = app.add_option("--mu", cl.mu, "of an HDF5 file: the dataset of mu as measured")->type_name("PATH");
  // Exactly two values are taken. Without the ban on extra ones, a vector option could go on to
  // swallow the PARFILE that follows it.
  auto* trans_opt = app.add_option("--trans", cl.trans, "of an HDF5 file: transmission, mu = ln(I0/I1)")
                        ->expected(2)->type_name("I0 I1")->allow_extra_args(false);
  auto* fluo_opt = app.add_option("--fluo", cl.fluo, "of an HDF5 file: fluorescence, mu = IF/I0 (IF may be a+b)")
                       ->expected(2)->type_name("IF I0")->allow_extra_args(false);
  // CLI11 makes an exclusion hold in both directions, so these three links cover every pair of the
  // three ways to give mu.
  mu_opt->excludes(trans_opt)->excludes(fluo_opt);
  trans_opt->excludes(fluo_opt);
  app.add_option("--spectra", cl.selection.spectra, "of an HDF5 file: the spectra, from 0, B excluded (default: all)")
      ->type_name("A:B[:STEP]");
  app.add_option("--time", cl.selection.time, "of an HDF5 file: a dataset of one time per spectrum, kept in "
                 "/entry/results/time")->type_name("PATH");
  app.add_option("--e0", cl.e0, "of a series (an HDF5 file or a folder): the edge energy in eV for every spectrum; "
                 "first: the first spectrum's; ref: at each spectrum's calibrated reference edge plus the offset "
                 "found on the first (with --ref) (default: each its own)")->type_name("EV|first|ref");
  app.add_option("--ref", cl.ref, "of a series: a reference foil behind the sample, mu = ln(A/B) of two datasets "
                 "(of a folder's files, two columns); each spectrum's energies shifted so that its foil's edge "
                 "lands on --ref-e0, else on the first spectrum's, the shift kept in /entry/results/energy_shift")
      ->expected(2)->type_name("A B")->allow_extra_args(false);
  app.add_option("--ref-e0", cl.ref_e0, "with --ref: the foil's tabulated edge energy (eV), where every foil's "
                 "edge is put")->type_name("EV");
  app.add_flag("--force", cl.prep.force, "of a series: prepare a spectrum whose edge is not above its noise, and "
               "calibrate on a foil whose edge is unclear or lies more than 25 eV from --ref-e0 (each such row's "
               "message says so), instead of refusing the row");
  app.add_option("--units", cl.prep.units, "of an HDF5 file: the energy's units when it has no units attribute")
      ->type_name("eV|keV|deg");
  app.add_option("--dspacing", cl.dspacing, "of an HDF5 file: the monochromator's d spacing (A), for deg")
      ->type_name("D");
  app.add_flag("--version", cl.version, "print the version");
  // CallForHelp derives from ParseError, so its handler has to stand first. Help then keeps the
  // status that CLI11 gives it, while other parse errors print their message and end with 2.
  try {
    chiextract::cli::parse_command_line(app, argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  // Set before the try block, so that a BatchError leaves the usage status in place.
  int status = kExitUsage;
  try {
    status = run(cl);
  } catch (const batch::BatchError& e) {
    std::cerr << "chiextract-batch: " << e.what() << '\n';
  }
  // Placed after the try block, so it is reached both when run returns and when it is refused.
  batch::release_full_figure_caches();
  return status;
}
