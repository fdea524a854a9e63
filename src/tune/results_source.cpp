/*
 * Finds the input that a results file's rows were computed from and loads one row of it for
 * tuning. load_results_row takes the parameters from the results file itself and the spectrum from
 * its source, which results_source works out on first use and keeps in sources_. The recorded
 * selection decides whether that source is a list of spectrum files or an HDF5 series. Rows are
 * matched to spectra by position, so the list or series must still have the SHA-256 recorded for
 * it. A source that fails a check throws a Refusal and is not kept.
 */
#include "tune/session.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_error.hpp"
#include "batch/job_list.hpp"
#include "io/sha256.hpp"
#include "io/input_files.hpp"
#include "results/results_file.hpp"

namespace chiextract::tune {

using detail::read_text_file;

namespace fs = std::filesystem;
using chiextract::Refusal;

namespace {

// The texts of row `index` of a results file's column.
std::string row_text(const fs::path& file, std::string_view column, std::size_t index) {
  try {
    return results::read_texts(file, column, index, 1).at(0);
  } catch (const results::ResultsError& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
}

// The preparation options a row's record names (E0 among them for --e0
// first), over the series' recipe; the recipe alone for a refused row,
// whose record is empty.
chiextract::PrepOptions row_options(const chiextract::PrepOptions& recipe, const std::string& prep) {
  chiextract::PrepOptions opt = recipe;
  // With exceptions turned off, text that does not parse gives a discarded value, which is no
  // object, so an empty record falls through to the recipe.
  const Json record = Json::parse(prep, nullptr, false);
  if (!record.is_object() || !record.contains("options")) return opt;
  const Json& o = record["options"];
  if (o.contains("e0")) opt.e0 = o["e0"].get<double>();
  if (o.contains("pre")) opt.pre_edge = o["pre"].get<std::array<double, 2>>();
  if (o.contains("post")) opt.post_edge = o["post"].get<std::array<double, 2>>();
  // Unlike the keys tested with contains, raw, units and name do not fall back to the recipe: when
  // the record lacks them they become false or empty.
  opt.raw = o.value("raw", false);
  opt.units = o.value("units", "");
  if (o.contains("dspacing")) opt.dspacing = o["dspacing"].get<double>();
  opt.name = o.value("name", "");
  return opt;
}

}  // namespace

const Session::ResultsSource& Session::results_source(const fs::path& file) {
  // A hit returns before anything is read or hashed, so the checks below run only while the file
  // has no entry. The key is the path as spelled.
  if (const auto it = sources_.find(file); it != sources_.end()) return it->second;
  results::SeriesHeader h;
  std::size_t n = 0;
  try {
    h = results::read_header(file);
    n = results::spectra_in(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  const Json selection = Json::parse(h.selection, nullptr, false);
  if (!selection.is_object()) throw Refusal(file.string() + ": it records no selection of its spectra");
  // A selection without "list" describes an HDF5 series.
  if (!selection.contains("list")) return sources_.emplace(file, hdf5_source(file, h, selection)).first->second;
  // The list as the batch was given it: from where it ran, else beside OUT.h5.
  fs::path list = h.source;
  // With the source "runs/a.csv" and the results file /data/out.h5, the second try is
  // /data/runs/a.csv. An absolute path gets no second try.
  if (list.is_relative() && !fs::exists(list)) list = file.parent_path() / h.source;
  const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(list);
  if (!sha)
    throw Refusal(file.string() + ": the list its spectra came from, " + h.source +
                  ", is gone (looked for " + list.string() + ")");
  // An edited list could put another spectrum at a row's position, so a differing hash is refused
  // before the list is parsed.
  if (*sha != h.source_sha256)
    throw Refusal(file.string() + ": the list its spectra came from, " + list.string() +
                  ", has changed since (sha256 " + *sha + ", recorded " + h.source_sha256 + ")");
  ResultsSource source;
  source.variant = results::variant_named(h.variant);
  // A list without values takes them from the PARFILE its first row ran with.
  std::optional<chiextract::Parameters> shared;
  // Row 0 exists only when the file holds spectra; with none, shared stays empty and the list has
  // to bring its own values.
  if (n > 0) shared = chiextract::parse_parfile(row_text(file, "parfiles", 0), "PARFILE");
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(read_text_file(list.string(), list.string()), list.string(), list.parent_path(), shared);
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  for (batch::Job& job : batch::make_jobs(std::move(entries))) {
    // Made absolute because save_results_list writes these paths into a new list, where they must
    // not depend on the directory it is read from.
    source.paths.push_back(fs::absolute(job.path).lexically_normal().string());
    source.names.push_back(std::move(job.name));
  }
  // The smaller count keeps each row below rows valid in both: 40 recorded spectra and a list of
  // 100 give 40.
  source.rows = std::min(n, source.paths.size());
  return sources_.emplace(file, std::move(source)).first->second;
}

// Builds the source but does not store it; results_source puts it in sources_ once this returns,
// so a throw here leaves no entry.
Session::ResultsSource Session::hdf5_source(const fs::path& file, const results::SeriesHeader& h,
                                            const Json& selection) {
  // The series as the batch read it: from where it ran, else beside OUT.h5.
  fs::path series = h.source;
  // If h.source is absolute, joining it to the parent folder gives h.source again, so the second
  // test fails too and the refusal follows.
  if (!fs::exists(series)) series = file.parent_path() / h.source;
  if (!fs::exists(series))
    throw Refusal(file.string() + ": the HDF5 file its spectra came from, " + h.source + ", is gone (looked for " +
                  series.string() + ")");
  ResultsSource source;
  source.variant = results::variant_named(h.variant);
  // A reference into source: the recipe filled in here opens the series and is later the base that
  // row_options starts from for each row.
  chiextract::PrepOptions& recipe = source.recipe;
  recipe.energy = selection.value("energy", "");
  if (selection.contains("mu")) recipe.mu = selection["mu"].get<std::string>();
  if (selection.contains("trans")) recipe.trans = selection["trans"].get<std::array<std::string, 2>>();
  if (selection.contains("fluo")) recipe.fluo = selection["fluo"].get<std::array<std::string, 2>>();
  chiextract::Hdf5Selection sel;
  sel.entries = selection.value("entries", std::vector<std::string>{});
  sel.spectra = selection.value("spectra", "");
  sel.time = selection.value("time", "");
  // The series is hashed as it is opened; one it no longer opens as it
  // did is refused as changed when its hash says so.
  const auto changed = [&](const std::string& sha) {
    return Refusal(file.string() + ": the HDF5 file its spectra came from, " + series.string() +
                   ", has changed since (sha256 " + sha + ", recorded " + h.source_sha256 + ")");
  };
  try {
    source.series = chiextract::Hdf5Series::open(series, recipe, sel);
  } catch (const Refusal&) {
    // A failed open is explained by hashing the file separately. If the hash differs, the refusal
    // says the file has changed; if it matches or cannot be had, the original refusal is passed
    // on.
    const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(series);
    if (sha && *sha != h.source_sha256) throw changed(*sha);
    throw;
  }
  // A changed file may still open without complaint, so the hash is compared after success as
  // well.
  if (source.series->sha256() != h.source_sha256) throw changed(source.series->sha256());
  std::size_t n = 0;
  try {
    n = results::spectra_in(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  source.rows = std::min(n, source.series->size());
  return source;
}

// Fills the parameters, the variant and the spectrum of l. The checks come first, so a row that no
// longer fits its source is refused before l is touched; a later failure can leave l partly
// filled.
void Session::load_results_row(const Item& item, Loaded& l) {
  const ResultsSource& source = results_source(item.file);
  // Has to precede the indexing of names and paths below. Index 5 with 5 rows is refused, and the
  // message counts from 1: it holds 5, not the 6.
  if (item.index >= source.rows)
    throw Refusal(item.file.string() + ": its " + (source.series ? "series" : "list") + " holds " +
                  std::to_string(source.rows) + " spectra, not the " + std::to_string(item.index + 1) +
                  " it recorded");
  // Guards the match by position for lists. For a series names is empty, and testing source.series
  // first keeps it from being indexed.
  if (!source.series && source.names[item.index] != item.name)
    throw Refusal(item.file.string() + ": spectrum " + std::to_string(item.index + 1) + " of its list is " +
                  source.paths[item.index] + ", not the " + item.name + " it recorded");
  l.parameters = chiextract::parse_parfile(row_text(item.file, "parfiles", item.index), "PARFILE");
  // The session's norm option overrides the variant the batch ran with.
  l.variant = options_.norm ? chiextract::Variant::normalised : source.variant;
  if (!source.series) {
    // FNAME is set to the bare name of the file actually read, whatever the recorded PARFILE text
    // says.
    l.parameters.FNAME = fs::path(source.paths[item.index]).filename().string();
    l.spectrum = chiextract::read_spectrum(source.paths[item.index]);
    return;
  }
  // Asks for a block of one spectrum, so the wanted one is element 0 whatever item.index is.
  const chiextract::Hdf5Block block = source.series->read(item.index, 1);
  const chiextract::Hdf5Spectrum& s = block.spectra.at(0);
  if (s.problem) throw Refusal(*s.problem);
  // The row's own options are laid over the recipe, so the spectrum is prepared with what was
  // recorded for this row and not just the series' common settings.
  const chiextract::PrepOptions opt = row_options(source.recipe, row_text(item.file, "prep", item.index));
  l.spectrum = chiextract::prepare_hdf5(*source.series, s, opt).spectrum;
}

}  // namespace chiextract::tune
