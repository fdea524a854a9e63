/*
 * Runs a series of spectra into one results file, from a folder of raw files or from an HDF5 file.
 * Both entry points go the same way: refuse the options that do not fit, read the PARFILE if there
 * is one, build the SeriesAsk, then either follow the input as it grows or settle one setup for
 * the whole series and pass a source to run_into_results. A Refusal thrown on the way is turned
 * into a BatchError, the type that main reports. The stop signals are caught only once the input
 * stands ready, so an interrupt before that ends the process at once.
 */
#include "series_runs.hpp"

#include <iostream>
#include <string_view>
#include <vector>

#include "batch/batch_error.hpp"
#include "series/folder.hpp"
#include "series/follow_hdf5.hpp"
#include "series/hdf5_source.hpp"
#include "batch/report.hpp"
#include "series/run.hpp"
#include "process.hpp"
#include "readers/numbers.hpp"

namespace chiextract::batch_app {

namespace fs = std::filesystem;

int run_into_results(const batch::SeriesSource& source, const CommandLine& cl, unsigned threads,
                     batch::ProgressStyle progress, const std::optional<batch::Shard>& shard) {
    catch_stop_signals();
    const int status =
        batch::run_results(source, {cl.results, threads, cl.resume, progress, shard}, stop_signal);
    // A shard holds only part of the series, so its page is left to --merge --results, which
    // writes it after gathering the parts. A status above kExitRefused also leaves the page
    // unwritten.
    if (status <= batch::kExitRefused && !shard && !cl.no_report)
      batch::write_results_report(cl.results, results_page(cl.results));
    return status;
}

int run_folder_series(const CommandLine& cl, unsigned threads, batch::ProgressStyle progress,
                      const std::optional<batch::Shard>& shard) {
  if (cl.results.empty())
    throw batch::BatchError("a folder of raw files is written into one results file: give --results OUT.h5");
  // args holds the folder and at most a PARFILE. Options that mean something only inside an HDF5
  // file, or for output folders, are refused here and not ignored.
  if (cl.args.size() > 2 || !cl.list.empty() || cl.out_given || cl.figures || cl.exported ||
      !cl.entries.empty() || !cl.selection.spectra.empty() || !cl.selection.time.empty())
    throw batch::BatchError("a folder takes at most a PARFILE and chiextract-prep's options "
                            "(no --list, -o, --figures, --export, --entry, --spectra or --time)");
  const chiextract::Variant variant = cl.norm ? chiextract::Variant::normalised : chiextract::Variant::difference;
  const fs::path folder = cl.args[0];
  try {
    std::optional<chiextract::Parameters> par;
    if (cl.args.size() == 2) par = chiextract::read_parfile(cl.args[1]);
    const batch::SeriesAsk ask = series_ask(cl, par);
    // An empty path stands for --no-report here, since follow_results is given the page to write
    // and not a flag.
    const fs::path page = cl.no_report ? fs::path() : results_page(cl.results);
    if (cl.follow) {
      // Refused before the input is opened, so nothing has been started when the message appears.
      if (shard) throw batch::BatchError("--follow runs every spectrum in one process: no --shard");
      batch::FollowedFolder input(folder, ask, variant);
      catch_stop_signals();
      return batch::follow_results(input, {cl.results, threads, cl.resume, progress, cl.idle, page},
                                   stop_signal);
    }
    const std::vector<fs::path> files = batch::folder_files(folder);
    // Comes after the follow branch, so an empty folder is not refused here when files are still
    // to arrive.
    if (files.empty()) throw batch::BatchError("Error reading folder " + folder.string() + ": it holds no file");
    std::string refusal;
    // Settling gives one setup for all the files, or none and a reason. Then setup_of_none is
    // tried, from the request and the file count alone, and the reason is thrown only if that
    // gives nothing either.
    std::optional<batch::SeriesSetup> setup = batch::settle_folder(files, ask, refusal);
    if (!setup) setup = batch::setup_of_none(ask, files.size());
    if (!setup) throw chiextract::Refusal(refusal);
    const batch::FolderSource source(folder, files, *setup, variant);
    return run_into_results(source, cl, threads, progress, shard);
  } catch (const chiextract::Refusal& e) {
    throw batch::BatchError(e.what());
  }
}

// Takes its own copy of the command line, because the selection is completed below with the
// entries and the reference datasets.
int run_hdf5_series(CommandLine cl, unsigned threads, batch::ProgressStyle progress,
                    const std::optional<batch::Shard>& shard) {
  if (cl.results.empty())
    throw batch::BatchError("an HDF5 series is written into one results file: give --results OUT.h5");
  if (cl.args.size() > 2 || !cl.list.empty() || cl.out_given || cl.figures || cl.exported)
    throw batch::BatchError("an HDF5 series takes the file, at most a PARFILE and the selection options "
                            "(no --list, -o, --figures or --export)");
  if (!cl.entries.empty()) {
    // The names are views into cl.entries, which is left unchanged; assign makes strings of them.
    // "a,b" selects the two entries a and b.
    const std::vector<std::string_view> names = chiextract::beamline::split_on(cl.entries, ',');
    cl.selection.entries.assign(names.begin(), names.end());
  }
  try {
    std::optional<chiextract::Parameters> par;
    if (cl.args.size() == 2) par = chiextract::read_parfile(cl.args[1]);
    const batch::SeriesAsk ask = series_ask(cl, par);
    const chiextract::Variant variant =
        cl.norm ? chiextract::Variant::normalised : chiextract::Variant::difference;
    if (cl.follow) {
      if (shard) throw batch::BatchError("--follow runs every spectrum in one process: no --shard");
      batch::FollowedHdf5 input(cl.args[0], cl.selection, ask, variant, !cl.quiet);
      catch_stop_signals();
      return batch::follow_results(
          input, {cl.results, threads, cl.resume, progress, cl.idle, cl.no_report ? fs::path() : results_page(cl.results)},
          stop_signal);
    }
    // Open gets only the preparation options and the selection, so the foil's datasets have to be
    // put there first. The follow branch above passes the whole ask instead.
    cl.selection.reference = ask.ref;
    chiextract::Hdf5Series series = chiextract::Hdf5Series::open(cl.args[0], ask.options, cl.selection);
    std::string refusal;
    std::optional<batch::SeriesSetup> setup = batch::settle_hdf5(series, ask, refusal);
    // The same steps as for a folder: a settled setup, else one made from the request and the
    // series' size, else the refusal.
    if (!setup) setup = batch::setup_of_none(ask, series.size());
    if (!setup) throw chiextract::Refusal(refusal);
    // Told only when no PARFILE was given, as the parameters were then chosen by the program. The
    // test on first skips the note when it does not point at a spectrum of the series.
    if (!par && !cl.quiet && setup->first < series.size())
      std::cerr << "chiextract-batch: " << batch::chosen_parfile_note(*setup) << '\n';
    // The series is moved from here on; its size had to be read before this.
    const batch::Hdf5Source source(std::move(series), *setup, variant);
    return run_into_results(source, cl, threads, progress, shard);
  } catch (const chiextract::Refusal& e) {
    throw batch::BatchError(e.what());
  }
}

}  // namespace chiextract::batch_app
