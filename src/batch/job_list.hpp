#pragma once
// The spectra of a batch: where each is read from, the parameters it runs
// with, and the names of its folder and of its copy inside that folder.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "io/csv.hpp"

namespace chiextract::batch {

inline constexpr std::size_t kMaxNameLength = 100;  // a folder name, well under any file system's limit

struct Job {
  std::string path;            // the spectrum file as the summary shows it
  std::string name;            // the folder under OUT: safe and unique in the list
  std::string copy_name;       // the spectrum's copy in that folder, as its PARFILE names it
  chiextract::Parameters par;  // FNAME is copy_name
  std::string note;            // as Entry::note
};

// A list entry before naming: the path and its parameters, and what its
// row's message says first of where they came from ("": nothing to say).
struct Entry {
  std::string path;
  chiextract::Parameters par;
  std::string note;
};

// The entries of a LIST file's text (a UTF-8 byte-order mark first is
// skipped). Either one spectrum path per line (blank lines and lines
// starting with '#' skipped, blanks around a path dropped), each run with
// `shared`; or a CSV whose header row names the column `spectrum` first and
// then any of X1 X2 XX1 XX2 FLAT KPOWER S, each row's cells giving that
// spectrum's values and an empty cell or a missing column taking the value
// of `shared`. An entry that names a folder (a preparation's, as
// chiextract-prep writes it) is the spectrum that folder's PARFILE names,
// run with that PARFILE's values, or with `shared` when one is given (its
// note then says that the folder's PARFILE was not used); a CSV's cells
// override either. Relative paths are taken from `folder`. A CSV may also
// hold the columns group, label, status and reason, as chiextract-prep
// writes an Athena project's groups.csv: a row whose status is not ok
// (xanes, skipped) is passed over, with a line saying so in `passed` (when
// given). Throws BatchError naming `file` and the line for a malformed
// list, a value that is not a number, a value the list needs from a
// PARFILE when `shared` is empty, or a folder that holds a XANES alone (no
// PARFILE: its record's reason given).
std::vector<Entry> read_list(std::string_view text, std::string_view file,
                             const std::filesystem::path& folder,
                             const std::optional<chiextract::Parameters>& shared,
                             std::vector<std::string>* passed = nullptr);

// The records of a CSV file the batch reads (a list, a batch's manifest):
// read_csv()'s, its refusal of a malformed text a BatchError of the same
// message.
std::vector<detail::CsvRecord> batch_records(std::string_view text, std::string_view file);

// The folder name of a spectrum path: its base name without the extension,
// every character that is not printable ASCII (or is a '/' or '\\') made a
// '_', cut to kMaxNameLength; "spectrum" for an empty name and '_' for
// each dot of "." or "..".
std::string safe_name(std::string_view path);

// The name of the spectrum's copy: its base name when that fits FNAME's 16
// characters and is safe in a run folder (printable, no blank, none of the
// files a run writes), else a name of that length made from it.
std::string copy_name(std::string_view path);

// Jobs for the entries: folder names made unique in input order with -2,
// -3, ... (the names of the files the batch keeps in OUT count as taken).
std::vector<Job> make_jobs(std::vector<Entry> entries);

}  // namespace chiextract::batch
