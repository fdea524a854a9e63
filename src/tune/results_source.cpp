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

const Session::ResultsSource& Session::results_source(const fs::path& file) {
  if (const auto it = sources_.find(file); it != sources_.end()) return it->second;
  results::SeriesHeader h;
  try {
    h = results::read_header(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  const Json selection = Json::parse(h.selection, nullptr, false);
  if (!selection.is_object()) throw Refusal(file.string() + ": it records no selection of its spectra");
  if (!selection.contains("list")) return sources_.emplace(file, hdf5_source(file, h, selection)).first->second;
  // The list as the batch was given it: from where it ran, else beside OUT.h5.
  fs::path list = h.source;
  if (list.is_relative() && !fs::exists(list)) list = file.parent_path() / h.source;
  const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(list);
  if (!sha)
    throw Refusal(file.string() + ": the list its spectra came from, " + h.source +
                  ", is gone (looked for " + list.string() + ")");
  if (*sha != h.source_sha256)
    throw Refusal(file.string() + ": the list its spectra came from, " + list.string() +
                  ", has changed since (sha256 " + *sha + ", recorded " + h.source_sha256 + ")");
  ResultsSource source;
  source.variant = h.variant == "normalised" ? chiextract::Variant::normalised : chiextract::Variant::difference;
  const std::size_t n = results::spectra_in(file);
  std::optional<chiextract::Parameters> shared;
  if (n > 0) shared = chiextract::parse_parfile(results::read_spectrum_result(file, 0).parfile, "PARFILE");
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(read_text_file(list.string(), list.string()), list.string(), list.parent_path(), shared);
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  const std::vector<batch::Job> jobs = batch::make_jobs(std::move(entries));
  for (std::size_t i = 0; i < jobs.size() && i < n; ++i) {
    const results::SpectrumResult row = results::read_spectrum_result(file, i);
    if (jobs[i].name != row.name)
      throw Refusal(file.string() + ": spectrum " + std::to_string(i + 1) + " of its list is " + jobs[i].path +
                    ", not the " + row.name + " it recorded");
    chiextract::Parameters par = chiextract::parse_parfile(row.parfile, "PARFILE");
    source.paths.push_back(fs::absolute(jobs[i].path).lexically_normal().string());
    source.names.push_back(row.name);
    par.FNAME = fs::path(jobs[i].path).filename().string();
    source.parameters.push_back(std::move(par));
  }
  return sources_.emplace(file, std::move(source)).first->second;
}

Session::ResultsSource Session::hdf5_source(const fs::path& file, const results::SeriesHeader& h,
                                            const Json& selection) {
  // The series as the batch read it: from where it ran, else beside OUT.h5.
  fs::path series = h.source;
  if (!fs::exists(series)) series = file.parent_path() / h.source;
  const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(series);
  if (!sha)
    throw Refusal(file.string() + ": the HDF5 file its spectra came from, " + h.source + ", is gone (looked for " +
                  series.string() + ")");
  if (*sha != h.source_sha256)
    throw Refusal(file.string() + ": the HDF5 file its spectra came from, " + series.string() +
                  ", has changed since (sha256 " + *sha + ", recorded " + h.source_sha256 + ")");
  ResultsSource source;
  source.variant = h.variant == "normalised" ? chiextract::Variant::normalised : chiextract::Variant::difference;
  chiextract::PrepOptions recipe;
  recipe.energy = selection.value("energy", "");
  if (selection.contains("mu")) recipe.mu = selection["mu"].get<std::string>();
  if (selection.contains("trans")) recipe.trans = selection["trans"].get<std::array<std::string, 2>>();
  if (selection.contains("fluo")) recipe.fluo = selection["fluo"].get<std::array<std::string, 2>>();
  chiextract::Hdf5Selection sel;
  sel.entries = selection.value("entries", std::vector<std::string>{});
  sel.spectra = selection.value("spectra", "");
  sel.time = selection.value("time", "");
  source.series = chiextract::Hdf5Series::open(series, recipe, sel);
  const std::size_t n = std::min(results::spectra_in(file), source.series->size());
  for (std::size_t i = 0; i < n; ++i) {
    const results::SpectrumResult row = results::read_spectrum_result(file, i);
    // Each spectrum prepared with the options its record names (E0 among
    // them for --e0 first); a refused one, whose record is empty, with the
    // recipe alone.
    chiextract::PrepOptions opt = recipe;
    const Json record = Json::parse(row.prep, nullptr, false);
    if (record.is_object() && record.contains("options")) {
      const Json& o = record["options"];
      if (o.contains("e0")) opt.e0 = o["e0"].get<double>();
      if (o.contains("pre")) opt.pre_edge = o["pre"].get<std::array<double, 2>>();
      if (o.contains("post")) opt.post_edge = o["post"].get<std::array<double, 2>>();
      opt.raw = o.value("raw", false);
      opt.units = o.value("units", "");
      if (o.contains("dspacing")) opt.dspacing = o["dspacing"].get<double>();
      opt.name = o.value("name", "");
    }
    source.paths.push_back(series.string());
    source.names.push_back(row.name);
    source.parameters.push_back(chiextract::parse_parfile(row.parfile, "PARFILE"));
    source.prep.push_back(std::move(opt));
  }
  return source;
}

}  // namespace chiextract::tune
