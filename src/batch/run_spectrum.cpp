#include "batch/run_spectrum.hpp"

#include <chrono>

#include "batch/text_routines.hpp"
#include "batch/batch_error.hpp"
#include "batch/full_figure.hpp"
#include "batch/marker.hpp"
#include "batch/out_files.hpp"
#include "chiextract/export.hpp"
#include "io/input_files.hpp"
#include "results/results_file.hpp"
#include "io/output_files.hpp"

namespace chiextract::batch {

using detail::console_lines;
using detail::kConsoleStart;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHashTag = "chiextract-batch 1";
constexpr const char* kHistory = "HISTORY.DAT";
constexpr const char* kConsole = "console.txt";

// The console of a refused run: the page feed, the log as the console
// shows it, the message.
std::string refused_console(std::string_view log, std::string_view message) {
  return std::string(kConsoleStart) + console_lines(log) + std::string(message) + '\n';
}

// Removes what an earlier run may have left in the folder, the marker first.
void clear_folder(const fs::path& dir, const Job& job, bool source_is_copy) {
  std::error_code ec;
  for (const std::string_view f : kRunFiles) fs::remove(dir / f, ec);
  if (!source_is_copy) fs::remove(dir / job.copy_name, ec);
}

// The preparation's record beside a spectrum: NAME.prep.json for NAME.dat,
// as chiextract-prep writes them.
fs::path record_beside(const std::string& spectrum) {
  const fs::path p(spectrum);
  return p.parent_path() / (p.stem().string() + ".prep.json");
}

// The record's text when there is one; a record that cannot be read is
// none, and `problem` says why.
std::optional<std::string> record_text(const fs::path& record, std::string& problem) {
  std::error_code ec;
  if (!fs::is_regular_file(record, ec)) return std::nullopt;
  try {
    return read_text_file(record.string(), record.string());
  } catch (const chiextract::Refusal& e) {
    problem = e.what();
    return std::nullopt;
  }
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// NAME.chi and NAME.chir of a run that went through, with the record
// beside the spectrum copied in as NAME.prep.json, so that chiextract-export
// run on the folder writes the same bytes. A record that cannot be read or
// shown is left out, and the row says so.
void export_run(const chiextract::Reduction& r, const Job& job, const fs::path& dir,
                std::optional<std::string> provenance, std::string problem, Row& row) {
  const std::string name = fs::path(job.copy_name).stem().string();
  const fs::path record = record_beside(job.path);
  if (provenance) {
    try {
      chiextract::export_texts(r, provenance, record.string());
    } catch (const chiextract::Refusal& e) {
      problem = e.what();
      provenance.reset();
    }
  }
  if (!problem.empty())
    row.message += std::string(row.message.empty() ? "" : "; ") + "the export has no provenance: " + problem;
  if (provenance && !same_file(record, dir / (name + ".prep.json")))
    write_text(dir, name + ".prep.json", *provenance);
  chiextract::write_export(r, dir, name, provenance);
}

}  // namespace

std::uint64_t job_hash(const Job& job, const RunSettings& settings, std::string_view spectrum,
                       std::string_view provenance) {
  // A folder done without the export files is redone when they are asked for.
  return inputs_hash({kHashTag, chiextract::version(), variant_word(settings.variant), job.name,
                      job.path, chiextract::parfile_text(job.par), spectrum,
                      settings.exported ? "export" : "", provenance});
}

Outcome run_spectrum(const Job& job, const RunSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path dir = settings.out / job.name;

  // The spectrum's bytes, or the message of a file that cannot be read.
  std::string text;
  std::optional<std::string> unreadable;
  try {
    text = read_text_file(job.path, job.copy_name);
  } catch (const chiextract::Refusal& e) {
    unreadable = e.what();
  }
  std::string record_problem;
  const std::optional<std::string> provenance =
      settings.exported ? record_text(record_beside(job.path), record_problem) : std::nullopt;
  const std::uint64_t hash = job_hash(job, settings, unreadable ? *unreadable : text,
                                      provenance.value_or(record_problem));
  if (settings.resume)
    if (const std::optional<Marker> m = read_marker(dir); m && m->hash == hash)
      return {m->row, true};

  try {
    // A new folder has nothing to clear; in one that was there the
    // spectrum may be its own copy (OUT chosen where the spectra are).
    std::error_code ec;
    const bool created = fs::create_directory(dir, ec);
    if (ec) throw BatchError("Error creating folder " + dir.string() + ": " + ec.message());
    const bool source_is_copy = !created && same_file(job.path, dir / job.copy_name);
    if (!created) clear_folder(dir, job, source_is_copy);
    write_text(dir, "PARFILE", chiextract::parfile_text(job.par));
    if (!unreadable && !source_is_copy) write_text(dir, job.copy_name, text);

    Marker marker;
    marker.hash = hash;
    std::optional<chiextract::Reduction> r;
    chiextract::Spectrum spectrum;
    try {
      // The reader's refusals come before the reduction logs anything: the
      // program has the echo and an empty line in the log by then.
      const auto log_before_reading = [&] { return chiextract::echo_line(job.par) + "\n\n"; };
      if (unreadable) throw chiextract::Refusal(*unreadable, log_before_reading());
      try {
        spectrum = chiextract::parse_spectrum(text, job.copy_name);
      } catch (const chiextract::Refusal& e) {
        throw chiextract::Refusal(e.what(), log_before_reading());
      }
      r = chiextract::reduce(job.par, spectrum, settings.variant);
    } catch (const chiextract::Refusal& e) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      write_text(dir, kHistory, e.log());
      write_text(dir, kConsole, refused_console(e.log(), e.what()));
      marker.row = refused_row(job.name, job.path, e.what(), e.warnings(), e.log(), took.count());
      marker.thumbnail.kpower = job.par.KPOWER;
    }
    if (r) {
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      write_run(*r, dir);
      marker.row = ok_row(job.name, job.path, *r, took.count());
      marker.thumbnail = thumbnail_of(*r);
      if (settings.figures) draw_full_figure(*r, spectrum, dir);
      if (settings.exported) export_run(*r, job, dir, provenance, record_problem, marker.row);
    }
    if (!job.note.empty())
      marker.row.message += (marker.row.message.empty() ? "" : "; ") + job.note;
    write_text(dir, kMarker, marker_text(marker));
    return {marker.row, false};
  } catch (const chiextract::Refusal& e) {
    // Only the writers throw it here: the folder cannot be written.
    throw BatchError(e.what());
  }
}

}  // namespace chiextract::batch
