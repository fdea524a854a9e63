/*
 * Turns the text of a LIST file into the jobs of a batch, in two steps. read_list settles each
 * entry's spectrum file and parameters: the first cell of the text tells a CSV from a plain list
 * of paths, and both kinds ask folder_entry first whether an entry names a folder. Parameters come
 * from the folder's PARFILE, or from the shared set in its place when one is given, and a CSV
 * row's cells then override them. make_jobs runs last, giving the entries their folder and copy
 * names and filling in FNAME. Faults in the list leave as BatchError with the file and, for a
 * given entry, its line.
 */
#include "batch/job_list.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/out_files.hpp"
#include "provenance/provenance.hpp"
#include "io/input_files.hpp"

namespace chiextract::batch {

namespace {

constexpr std::string_view kSpectrumColumn = "spectrum";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// The order is relied on: set_parameter picks the field by index, with 5 for KPOWER, 6 for S and 0
// to 4 for the 32-bit reals. A column added or moved here must be moved there too.
constexpr std::array<std::string_view, 7> kParameterColumns = {"X1",   "X2",     "XX1", "XX2",
                                                               "FLAT", "KPOWER", "S"};
// Columns a preparation's list (an Athena project's groups.csv) holds for
// its reader: the rows of a status other than ok are passed over.
constexpr std::array<std::string_view, 4> kNoteColumns = {"group", "label", "status", "reason"};
constexpr std::string_view kStatusOk = "ok";
constexpr std::string_view kFallbackCopy = "spectrum.dat";
constexpr std::size_t kMaxCopyExtension = 8;  // a longer "extension" is part of the name
constexpr float kFloatLimit = 3.4028235e38f;  // the largest 32-bit real, as PARFILE allows

// Bytes above 0x7f fail whether char is signed or not: as negative values they miss the lower
// bound, as positive ones the upper.
bool printable(char c) { return c >= 0x20 && c < 0x7f; }

// A carriage return is dropped at the end only, so that lines ending in CR LF give the same text
// as lines ending in LF.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// With an empty folder a relative path stays as it is, and so is taken from the working directory.
std::string resolved(const std::filesystem::path& folder, std::string_view path) {
  const std::filesystem::path p(path);
  if (p.is_absolute() || folder.empty()) return p.string();
  return (folder / p).string();
}

// A number of a list cell, read as PARFILE reads one (an exponent may be
// written with D). Empty when the text is not a number.
template <class T>
std::optional<T> number(std::string_view text) {
  std::string t(text);
  // from_chars knows only e as the exponent letter, so 1.5D3 becomes 1.5e3 and reads as 1500. For
  // an integer the letter stops the reading early, and the cell is refused.
  for (char& c : t)
    if (c == 'D' || c == 'd') c = 'e';
  // from_chars takes no leading plus sign.
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  T v{};
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end must be that of the text, so "2.5x" is refused rather than read as 2.5. A lone "+" is
  // empty by now and refused too.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  // Written as a negated <= so that NaN, which compares false with everything, is refused along
  // with infinity. The limit also holds for a double: 1e39 would fit one but is not let through.
  if constexpr (std::is_floating_point_v<T>)
    if (!(std::fabs(v) <= kFloatLimit)) return std::nullopt;
  return v;
}

// Sets parameter `column` (an index into kParameterColumns) from a cell.
void set_parameter(chiextract::Parameters& par, std::size_t column, std::string_view cell,
                   const std::string& where) {
  // Always throws, so the code after a call to it may use the value without another test. At most
  // 40 characters of the cell are quoted.
  const auto fail = [&](const char* what) {
    throw BatchError(where + ": " + std::string(kParameterColumns[column]) + " '" +
                     std::string(cell.substr(0, 40)) + "' " + what);
  };
  // KPOWER is read as an integer, so "2.0" is refused: the reading stops at the point, short of
  // the cell's end.
  if (column == 5) {
    const auto v = number<int>(cell);
    if (!v) fail("is not an integer");
    par.KPOWER = *v;
    return;
  }
  if (column == 6) {
    const auto v = number<double>(cell);
    if (!v) fail("is not a number");
    par.S = *v;
    return;
  }
  const auto v = number<float>(cell);
  if (!v) fail("is not a number");
  // In the order of the first five names of kParameterColumns.
  float* const fields[] = {&par.X1, &par.X2, &par.XX1, &par.XX2, &par.FLAT};
  *fields[column] = *v;
}

// Why the preparation in `folder` wrote its XANES alone (its record's
// exafs_refused), or empty.
std::optional<std::string> xanes_alone(const std::string& folder) {
  std::error_code ec;
  const std::vector<std::filesystem::path> records = beamline::records_in(folder, ec);
  // The reason is taken only when the folder holds exactly one record; with several there is no
  // telling which one applies.
  if (records.size() != 1) return std::nullopt;
  try {
    return beamline::read_provenance(chiextract::detail::read_text_file(records.front().string(), records.front().string()))
        .exafs_refused;
  } catch (const std::exception&) {
    return std::nullopt;  // a record that cannot be read tells nothing
  }
}

// A list entry that names a folder (a preparation's, or a batch's result
// folder): the spectrum its PARFILE names, with that PARFILE's values, or
// with `shared` when given. Empty when `path` is no folder.
std::optional<Entry> folder_entry(const std::string& path, const std::string& where,
                                  const std::optional<chiextract::Parameters>& shared) {
  // The error_code form does not throw: a path that is missing or cannot be looked at counts as no
  // folder, and the caller goes on to treat it as a spectrum file.
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  const std::filesystem::path parfile = std::filesystem::path(path) / "PARFILE";
  if (!std::filesystem::is_regular_file(parfile, ec)) {
    // The reason only makes the message more telling; without a PARFILE the entry is refused
    // either way.
    if (const std::optional<std::string> why = xanes_alone(path))
      throw BatchError(where + ": the folder " + path + " holds a XANES alone, with no EXAFS to reduce: " + *why);
    throw BatchError(where + ": the folder " + path + " holds no PARFILE");
  }
  chiextract::Parameters par;
  try {
    // Read even when shared parameters are given, because only this PARFILE tells which file in
    // the folder is the spectrum. One that cannot be read therefore stops the list in both cases.
    par = chiextract::read_parfile(parfile);
  } catch (const chiextract::Refusal& e) {
    throw BatchError(where + ": " + e.what());
  }
  if (par.FNAME.empty())
    throw BatchError(where + ": " + parfile.string() + " names no spectrum file (FNAME is blank)");
  const std::string spectrum = (std::filesystem::path(path) / par.FNAME).string();
  if (shared) return Entry{spectrum, *shared, "run with the PARFILE given, not " + parfile.string()};
  return Entry{spectrum, par, ""};
}

// Reads the header into columns and notes first, then makes at most one entry per row. Expects a
// first record whose first field is the spectrum column, which read_list has checked.
std::vector<Entry> read_csv_list(std::string_view text, std::string_view file,
                                 const std::filesystem::path& folder,
                                 const std::optional<chiextract::Parameters>& shared,
                                 std::vector<std::string>* passed) {
  const std::vector<detail::CsvRecord> records = batch_records(text, file);
  const std::string shown = "Error reading file " + std::string(file);
  // Where each column's value goes (npos: a note column), and where the
  // status and the reason are (0: none).
  constexpr std::size_t kNote = std::string_view::npos;
  // Entry c belongs to field c + 1 of a record, since field 0 is the spectrum and has no entry
  // here.
  std::vector<std::size_t> columns;
  std::array<bool, kParameterColumns.size()> given{};
  // Zero can stand for "no such column" because field 0 is always the spectrum, so a note column
  // is at 1 or later.
  std::array<std::size_t, kNoteColumns.size()> notes{};
  for (std::size_t c = 1; c < records[0].fields.size(); ++c) {
    const std::string_view head = trimmed(records[0].fields[c]);
    std::size_t k = 0;
    while (k < kParameterColumns.size() && kParameterColumns[k] != head) ++k;
    if (k == kParameterColumns.size()) {
      std::size_t n = 0;
      while (n < kNoteColumns.size() && kNoteColumns[n] != head) ++n;
      if (n == kNoteColumns.size())
        throw BatchError(shown + ": line 1: unknown column '" + std::string(head.substr(0, 40)) +
                         "' (the columns are spectrum, X1, X2, XX1, XX2, FLAT, KPOWER, S, and the notes "
                         "group, label, status and reason)");
      if (notes[n] != 0) throw BatchError(shown + ": line 1: column " + std::string(head) + " given twice");
      notes[n] = c;
      // A note column still takes its place in the list, or the parameter columns after it would
      // read the wrong cells.
      columns.push_back(kNote);
      continue;
    }
    if (given[k])
      throw BatchError(shown + ": line 1: column " + std::string(head) + " given twice");
    given[k] = true;
    columns.push_back(k);
  }
  // The indices are places in kNoteColumns. The label is accepted in the header but not used.
  const std::size_t status_at = notes[2], reason_at = notes[3], group_at = notes[0];
  std::vector<Entry> entries;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& record = records[r].fields;
    const std::string where = shown + ": line " + std::to_string(records[r].line);
    // A blank line comes as one empty field and is skipped before the width check, which would
    // refuse it when the header has more columns.
    if (record.size() == 1 && trimmed(record[0]).empty()) continue;
    // This check comes before the cells are used by position: it keeps status_at, reason_at,
    // group_at and c + 1 within the record.
    if (record.size() != columns.size() + 1)
      throw BatchError(where + ": " + std::to_string(record.size()) +
                       " field(s) where the header has " + std::to_string(columns.size() + 1));
    // An empty status counts as ok. The test comes before the path and the values are looked at,
    // so a row passed over may have an empty spectrum or cells that are not numbers.
    if (const std::string_view status = status_at ? trimmed(record[status_at]) : std::string_view();
        !status.empty() && status != kStatusOk) {
      if (passed) {
        const std::string_view group = group_at ? trimmed(record[group_at]) : std::string_view();
        const std::string_view reason = reason_at ? trimmed(record[reason_at]) : std::string_view();
        passed->push_back(std::string(file) + ": line " + std::to_string(records[r].line) + ": " +
                          (group.empty() ? std::string("a row") : "group " + std::string(group)) + " passed over (" +
                          std::string(status) + (reason.empty() ? "" : ": " + std::string(reason)) + ")");
      }
      continue;
    }
    const std::string_view path = trimmed(record[0]);
    if (path.empty()) throw BatchError(where + ": the spectrum is empty");
    // A folder's own PARFILE gives every value a cell leaves out.
    const std::optional<Entry> in_folder = folder_entry(resolved(folder, path), where, shared);
    // Decided for each row, so one list may mix folders, which bring their own values, with files
    // that need every column filled.
    const bool given_all = in_folder || shared;
    if (!given_all)
      for (std::size_t k = 0; k < kParameterColumns.size(); ++k)
        if (!given[k])
          throw BatchError(where + ": there is no column " + std::string(kParameterColumns[k]) +
                           " and no PARFILE gives it (" + std::string(path.substr(0, 80)) +
                           " is no folder holding one)");
    // The default parameters are used only when neither a folder nor a shared set gives values;
    // the checks before and after this line then make sure that all seven are set from cells.
    Entry e = in_folder ? *in_folder
                        : Entry{resolved(folder, path), shared.value_or(chiextract::Parameters{}), ""};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == kNote) continue;
      const std::string_view cell = trimmed(record[c + 1]);
      if (!cell.empty())
        set_parameter(e.par, columns[c], cell, where);
      else if (!given_all)
        throw BatchError(where + ": " + std::string(kParameterColumns[columns[c]]) +
                         " is empty and no PARFILE gives it");
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

std::vector<detail::CsvRecord> batch_records(std::string_view text, std::string_view file) {
  try {
    return detail::read_csv(text, file);
  } catch (const chiextract::Refusal& e) {
    throw BatchError(e.what());
  }
}

std::vector<Entry> read_list(std::string_view text, std::string_view file,
                             const std::filesystem::path& folder,
                             const std::optional<chiextract::Parameters>& shared, std::vector<std::string>* passed) {
  // A spreadsheet may save its CSV with a byte-order mark first.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  // Without a newline find gives npos, and the whole text is the first line.
  const std::string_view first = text.substr(0, text.find('\n'));
  // The word must match exactly, and the header may consist of it alone. Any other first cell
  // makes the text a plain list of paths.
  if (trimmed(first.substr(0, first.find(','))) == kSpectrumColumn)
    return read_csv_list(text, file, folder, shared, passed);
  std::vector<Entry> entries;
  // Blank lines and comments are counted too, so the number in a message is the line's place in
  // the file.
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    if (!line.empty() && line.front() != '#') {
      const std::string path = resolved(folder, line);
      const std::string shown = "Error reading file " + std::string(file);
      const std::string where = shown + ": line " + std::to_string(number);
      // Asked before the shared parameters are used, so that a folder is replaced by the spectrum
      // its PARFILE names even when they are given.
      if (std::optional<Entry> in_folder = folder_entry(path, where, shared))
        entries.push_back(std::move(*in_folder));
      else if (shared)
        entries.push_back({path, *shared, ""});
      else
        throw BatchError(shown + ": a list of paths needs a PARFILE for their parameters; line " +
                         std::to_string(number) + " names " + std::string(line.substr(0, 80)) +
                         ", which is no folder holding a PARFILE of its own (or make it a CSV "
                         "with the columns spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S)");
    }
    // Needed for a last line without a newline: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

std::string safe_name(std::string_view path) {
  std::string base = base_name(path);
  const std::size_t dot = base.find_last_of('.');
  // Only the last extension goes, so scan.001.dat gives scan.001. A dot in first place starts the
  // name rather than an extension, and .dat stays whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  // Works byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores. Blanks
  // are kept here, unlike in copy_name.
  for (char& c : base)
    if (!printable(c) || c == '/' || c == '\\') c = '_';
  if (base.size() > kMaxNameLength) base.resize(kMaxNameLength);
  if (base.empty()) return "spectrum";
  if (base == "." || base == "..") return std::string(base.size(), '_');
  return base;
}

std::string copy_name(std::string_view path) {
  constexpr auto kLength = static_cast<std::size_t>(chiextract::kFileNameLength);
  std::string base = base_name(path);
  for (char& c : base)
    if (!printable(c) || c == ' ' || c == '\\') c = '_';
  if (base.size() > static_cast<std::size_t>(chiextract::kFileNameLength)) {
    // Keep a short extension and as much of the rest as fits.
    const std::size_t dot = base.find_last_of('.');
    // The extension is counted with its dot. In sample_long_name_01.dat it is 4, leaving 12
    // characters for the rest: sample_long_.dat.
    std::size_t ext = dot == std::string::npos ? 0 : base.size() - dot;
    // In scan.temperature_300K the part from the dot on is 17 long, so the name is simply cut to
    // scan.temperature.
    if (ext > kMaxCopyExtension) ext = 0;
    base = base.substr(0, kLength - ext) + base.substr(base.size() - ext);
  }
  // Tested after the cut and the replacements, since these can themselves produce a name the run
  // writes.
  if (base.empty() || base == "." || base == ".." || is_run_file(base)) return std::string(kFallbackCopy);
  return base;
}

std::vector<Job> make_jobs(std::vector<Entry> entries) {
  // Holds the names given so far, numbered ones included, so that a later spectrum really called
  // a-2 does not get the folder of a second a.
  std::unordered_set<std::string> taken;
  // The first number each base may take next: those below it are taken
  // (names are only added), so a list of one name many times is not
  // quadratic in its length.
  std::unordered_map<std::string, int> next;
  std::vector<Job> jobs;
  jobs.reserve(entries.size());
  for (Entry& e : entries) {
    const std::string base = safe_name(e.path);
    std::string name = base;
    if (taken.contains(name) || is_out_file(name)) {
      // Three files named a.dat give a, a-2 and a-3. With a.dat, a-2.dat and a.dat, the third
      // entry starts at 2, finds a-2 taken and gets a-3. The suffix comes on top of
      // kMaxNameLength.
      int& n = next.try_emplace(base, 2).first->second;
      for (name = base + "-" + std::to_string(n); taken.contains(name) || is_out_file(name);)
        name = base + "-" + std::to_string(++n);
      // n is a reference into the map, so this stores the number after the one just used.
      ++n;
    }
    taken.insert(name);
    // Both names must be made before the next line moves the path away. Copy names need not differ
    // between jobs, as each copy lies in its own folder.
    std::string copy = copy_name(e.path);
    Job job{std::move(e.path), std::move(name), std::move(copy), std::move(e.par), std::move(e.note)};
    // Replaces whatever FNAME the PARFILE held, so that the run reads the copy beside it.
    job.par.FNAME = job.copy_name;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

}  // namespace chiextract::batch
