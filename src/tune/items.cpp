/*
 * Expands the paths the user gave into the flat list of spectra to tune. find_items decides by
 * what is on disk: a batch folder and a results file become one item for each spectrum, while a
 * prepared folder and any other regular file become a single item. The ranking by status and flags
 * applies within one batch or results file; the order of the given paths is kept. The first path
 * that cannot be used throws a Refusal, so the caller gets no partial list.
 */
#include "tune/session.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/out_files.hpp"
#include "batch/summary.hpp"
#include "io/input_files.hpp"
#include "results/flags.hpp"
#include "results/results_file.hpp"

namespace chiextract::tune {

using detail::read_text_file;

namespace fs = std::filesystem;
using chiextract::Refusal;

namespace {

// A batch folder's spectra from its summary: refused first, then flagged,
// then the rest, each in the summary's order.
std::vector<Item> batch_items(const fs::path& out) {
  const fs::path summary = out / batch::kSummary;
  const std::string text = read_text_file(summary.string(), summary.string());
  const std::vector<detail::CsvRecord> records = detail::read_csv(text, summary.string());
  std::vector<Item> items;
  // Record 0 is the header, so rows start at 1.
  for (std::size_t i = 1; i < records.size(); ++i) {
    // A blank line reads as one empty field and is skipped, not refused as a bad row.
    if (records[i].fields.size() == 1 && records[i].fields[0].empty()) continue;
    const std::optional<batch::Row> row = batch::row_of(records[i].fields);
    // The name is joined to the batch folder below, so it has to be a single path component: an
    // empty name, ".", ".." or "a/b" is refused.
    if (!row || row->name.empty() || row->name.find('/') != std::string::npos ||
        row->name == "." || row->name == "..")
      throw Refusal("Error reading file " + summary.string() + ": line " +
                    std::to_string(records[i].line) + " is not a summary row");
    Item item;
    item.kind = Kind::batch_spectrum;
    item.batch = out;
    item.name = row->name;
    item.folder = out / row->name;
    // save_batch_list looks items up by this same generic text of OUT/NAME, so the two have to be
    // built alike.
    item.path = (out / row->name).generic_string();
    item.status = row->status;
    item.flags = row->flags;
    item.message = row->message;
    items.push_back(std::move(item));
  }
  if (items.empty()) throw Refusal(summary.string() + " lists no spectrum");
  // Status is tested before flags: a refused row that also has flags ranks 0, not 1.
  const auto rank = [](const Item& item) {
    return item.status != "ok" ? 0 : !item.flags.empty() ? 1 : 2;
  };
  // The sort has to be stable to keep the summary's order within a rank: rows ok, refused,
  // flagged, refused come out as 2, 4, 3, 1.
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return rank(a) < rank(b); });
  return items;
}

// True for a results file of chiextract-batch (OUT.h5): an HDF5 file with
// /entry/results.
bool is_results_file(const fs::path& file) {
  constexpr std::string_view kSignature = "\x89HDF\r\n\x1a\n";
  std::ifstream in(file, std::ios::binary);
  std::string head(kSignature.size(), '\0');
  // A file shorter than the signature fails the read, so it is turned down here without the HDF5
  // reader being called.
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != kSignature)
    return false;
  try {
    // Called only for whether it throws; the count is dropped. An HDF5 file without results then
    // gives false, and find_items takes it as a raw file.
    results::spectra_in(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The spectra of a results file, refused first, then flagged, each as
// OUT.h5/NAME.
std::vector<Item> results_items(const fs::path& file) {
  results::ResultsTable t;
  try {
    t = results::read_results_table(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  std::vector<Item> items;
  for (std::size_t i = 0; i < t.name.size(); ++i) {
    Item item;
    item.kind = Kind::results_spectrum;
    item.file = file;
    // The row number in the file, stored before the sort below moves the items; load_results_row
    // reads the row's texts and its spectrum by it.
    item.index = i;
    item.name = t.name[i];
    item.path = file.generic_string() + "/" + t.name[i];
    item.status = t.refused[i] ? "refused" : "ok";
    item.flags = results::flag_words(t.flags[i]);
    item.message = t.message[i];
    items.push_back(std::move(item));
  }
  if (items.empty()) throw Refusal(file.string() + " holds no spectrum");
  const auto rank = [](const Item& item) { return item.status != "ok" ? 0 : !item.flags.empty() ? 1 : 2; };
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return rank(a) < rank(b); });
  return items;
}

}  // namespace

std::vector<Item> find_items(const std::vector<fs::path>& paths) {
  std::vector<Item> items;
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      // The summary is looked for first, so a folder that holds both files is taken as a batch.
      if (fs::exists(p / batch::kSummary)) {
        std::vector<Item> spectra = batch_items(p);
        items.insert(items.end(), spectra.begin(), spectra.end());
      } else if (fs::exists(p / "PARFILE")) {
        // Members are filled by position: the path goes third for a folder and fourth for a raw
        // file, so a change in the order of Item's members has to be followed in both places.
        items.push_back(Item{p.generic_string(), Kind::folder, p, {}, {}, {}, {}, {}, {}});
      } else {
        throw Refusal(p.string() +
                      ": a folder without a PARFILE (a prepared spectrum or a run) or a "
                      "summary.csv (a batch's output)");
      }
    } else if (fs::is_regular_file(p, ec)) {
      if (is_results_file(p)) {
        std::vector<Item> spectra = results_items(p);
        items.insert(items.end(), spectra.begin(), spectra.end());
        continue;
      }
      items.push_back(Item{p.generic_string(), Kind::raw, {}, p, {}, {}, {}, {}, {}});
    } else {
      throw Refusal(p.string() + ": no such file or folder");
    }
  }
  return items;
}

}  // namespace chiextract::tune
