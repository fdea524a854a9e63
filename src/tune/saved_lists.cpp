#include "tune/session.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/job_list.hpp"
#include "batch/out_files.hpp"
#include "batch/summary.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "results/results_file.hpp"

namespace chiextract::tune {

using detail::read_text_file;
using detail::write_text;

namespace fs = std::filesystem;
using chiextract::Refusal;

namespace {

constexpr std::string_view kListHeader = "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S";

}  // namespace

void Session::read_batch_list(const fs::path& batch) {
  if (std::find(lists_read_.begin(), lists_read_.end(), batch) != lists_read_.end()) return;
  lists_read_.push_back(batch);
  const fs::path list = batch / kBatchList;
  if (!fs::exists(list)) return;
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(read_text_file(list.string(), list.string()), list.string(), batch,
                               std::nullopt);
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  // Each row names a spectrum by the copy in its folder, OUT/NAME/FNAME.
  for (const Item& item : items_) {
    if (item.kind != Kind::batch_spectrum || item.batch != batch || saved_.count(item.path)) continue;
    for (const batch::Entry& e : entries) {
      const fs::path copy = fs::path(e.path);
      if (copy.parent_path().lexically_normal() == item.folder.lexically_normal()) {
        chiextract::Parameters par = e.par;
        par.FNAME = copy.filename().string();
        saved_[item.path] = std::move(par);
        break;
      }
    }
  }
}

Json Session::save_results_list(const Item& item, const chiextract::Parameters& par) {
  saved_[item.path] = par;
  const ResultsSource& source = results_source(item.file);
  const fs::path dir = item.file.parent_path().empty() ? fs::path(".") : item.file.parent_path();
  if (source.series) {
    // A list names files, not the spectra of an HDF5 series: the batch runs
    // the series again with this one PARFILE.
    const std::string name = item.file.stem().string() + std::string(kResultsParfile);
    write_text(dir, name, chiextract::parfile_text(par));
    return Json{{"ok", true}, {"parfile", (dir / name).string()}};
  }
  // Every spectrum of the file, in its rows' order, by its file's full path,
  // with the values saved in the session, else those it ran with.
  std::vector<std::string> parfiles;
  try {
    parfiles = results::read_texts(item.file, "parfiles", 0, source.rows);
  } catch (const results::ResultsError& e) {
    throw Refusal(item.file.string() + ": " + e.what());
  }
  std::string text = std::string(kListHeader) + '\n';
  for (std::size_t i = 0; i < source.rows; ++i) {
    const Item* other = find(item.file.generic_string() + "/" + source.names[i]);
    const auto s = other != nullptr ? saved_.find(other->path) : saved_.end();
    const ValueTexts t = texts_of(s != saved_.end() ? s->second : chiextract::parse_parfile(parfiles[i], "PARFILE"));
    std::vector<std::string> fields{source.paths[i]};
    fields.insert(fields.end(), t.begin(), t.end());
    text += detail::csv_record(fields);
  }
  const fs::path list = item.file.parent_path() / (item.file.stem().string() + std::string(kResultsList));
  write_text(list.parent_path().empty() ? fs::path(".") : list.parent_path(), list.filename().string(), text);
  return Json{{"ok", true}, {"list", list.string()}};
}

Json Session::save_batch_list(const Item& item, const chiextract::Parameters& par) {
  read_batch_list(item.batch);
  saved_[item.path] = par;
  // Every spectrum of the batch, in the summary's order, by the copy its
  // folder holds (relative to OUT, as --list reads it).
  const fs::path summary = item.batch / batch::kSummary;
  std::vector<std::string> order;
  for (const detail::CsvRecord& rec :
       detail::read_csv(read_text_file(summary.string(), summary.string()), summary.string()))
    if (const std::optional<batch::Row> row = batch::row_of(rec.fields); row && rec.line > 1)
      order.push_back(row->name);
  std::string text = std::string(kListHeader) + '\n';
  for (const std::string& name : order) {
    const Item* other = find((item.batch / name).generic_string());
    if (other == nullptr) continue;
    chiextract::Parameters p;
    if (const auto s = saved_.find(other->path); s != saved_.end()) {
      p = s->second;
    } else {
      try {
        p = chiextract::read_parfile(other->folder / "PARFILE");
      } catch (const Refusal&) {
        continue;  // a folder the batch could not fill has nothing to run again
      }
    }
    const ValueTexts t = texts_of(p);
    std::vector<std::string> fields{name + "/" + p.FNAME};
    fields.insert(fields.end(), t.begin(), t.end());
    text += detail::csv_record(fields);
  }
  write_text(item.batch, kBatchList, text);
  return Json{{"ok", true}, {"list", (item.batch / kBatchList).string()}};
}

}  // namespace chiextract::tune
