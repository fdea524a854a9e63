// Several scans prepared each on its own, into folders of their own, with
// the list a batch reduces them from.
#include <map>
#include <string>

#include "merge/prepare_merge.hpp"
#include "merge/slices.hpp"
#include "chiextract/merge.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"

namespace chiextract {

using detail::read_text_file;

namespace {

// Compares against ASCII ranges rather than asking the locale, so the folder names come out the
// same everywhere.
bool safe_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// Only the last extension goes, and a name that merely starts with a dot stays whole. Scan 2 of 3
// in "feo rt.1.xdi" becomes "feo_rt.1_scan2".
std::string folder_of(const std::filesystem::path& file, int scan, int scans) {
  std::string stem = file.filename().string();
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  for (char& c : stem)
    if (!safe_char(c)) c = '_';
  // "." and ".." would name the output directory itself or its parent, so they get a fixed name,
  // as does an empty stem.
  if (stem.empty() || stem == "." || stem == "..") stem = "spectrum";
  if (scans > 1) stem += "_scan" + std::to_string(scan);
  return stem;
}

}  // namespace

// Reads every file and counts the scans before preparing any, because the count decides between a
// single preparation and one per scan, and whether options meant for a merge or a single name can
// be accepted.
std::vector<PreparedScan> prepare_each(const std::vector<std::filesystem::path>& files,
                                       const PrepOptions& options, const MergeOptions& merge) {
  if (files.empty()) throw Refusal("Error: no file to prepare");
  std::vector<beamline::MergeFile> texts;
  std::vector<std::vector<int>> numbers;  // of each file's scans, as --scan names them
  int total = 0;
  for (const std::filesystem::path& f : files) {
    texts.push_back({f, read_text_file(f.string(), f.string())});
    numbers.push_back(beamline::scan_numbers_in_text(texts.back().text, options, f.string()));
    // With --scan each file gives one; otherwise a file gives all of its scans, and at least one
    // even if none were found. Files of 3 and 1 scans make 4, or 2 with --scan.
    total += merge.scan > 0 ? 1 : std::max(static_cast<int>(numbers.back().size()), 1);
  }
  // The empty folder name tells write_each() to write straight into the directory given.
  if (total <= 1) return {{"", beamline::prepare_merge_texts(texts, options, merge)}};
  const std::string how = std::to_string(total) + " scans are prepared each on its own";
  if (merge.align || merge.deglitch || merge.drop_outliers)
    throw Refusal("Error: --align, --deglitch and --drop-outliers compare the scans of a merge, and " + how +
                  ": add --merge to merge them into one spectrum, or leave those options out");
  if (!options.name.empty())
    throw Refusal("Error: --name names one spectrum, and " + how +
                  ", each under its own file's name: add --merge to merge them into one, or prepare them one by one");
  std::vector<PreparedScan> out;
  std::map<std::string, std::string> taken;  // folder -> the scan that has it
  // Without --ref-e0 the foils' edges go onto the first scan's.
  std::optional<beamline::AlignedOn> aligned_on;
  for (std::size_t f = 0; f < texts.size(); ++f) {
    const int scans = std::max(static_cast<int>(numbers[f].size()), 1);
    std::vector<int> wanted;
    for (const int k : numbers[f])
      if (merge.scan == 0 || merge.scan == k) wanted.push_back(k);
    if (wanted.empty() && merge.scan == 0) wanted.push_back(1);  // no data: refused below
    if (wanted.empty()) wanted.push_back(merge.scan);  // beyond the file's scans: refused below
    for (const int k : wanted) {
      MergeOptions one = merge;
      // 0 leaves the choice open for a file of one scan when the user gave no --scan; otherwise
      // the scan is named explicitly.
      one.scan = scans > 1 || merge.scan > 0 ? k : 0;
      const std::string folder = folder_of(texts[f].path, k, scans);
      const std::string shown = texts[f].path.string() + (scans > 1 ? " scan " + std::to_string(k) : "");
      // Different files can end in one folder: "a/feo.dat" and "b/feo.xdi" both give "feo".
      // Emplace keeps the earlier entry, so the message can name both scans.
      if (const auto [at, fresh] = taken.emplace(folder, shown); !fresh)
        throw Refusal("Error: " + at->second + " and " + shown + " would both be prepared into the folder " +
                      folder + ": prepare them apart, each with its own --dir");
      PrepOptions o = options;
      o.dir = options.dir / folder;
      out.push_back({folder, beamline::prepare_merge_texts({texts[f]}, o, one, aligned_on)});
      // The edge is looked up in the first result, not the current one, so every later scan is
      // aligned on the same energy. If the first scan has no reference edge, none is taken from a
      // later one.
      const ScanRecord& first = out.front().prepared.scans.front();
      if (merge.ref && !merge.ref_e0 && !aligned_on && first.e0_ref)
        aligned_on = beamline::AlignedOn{*first.e0_ref, "the reference edge of the first scan, " + shown + ", " +
                                                            detail::fixed_text(*first.e0_ref, 2) + " eV as measured"};
    }
  }
  return out;
}

// Joins directory and folder as prepare_each() did with options.dir, so both must be given the
// same directory for the paths to agree. Results keep the order of the scans.
std::vector<PrepWritten> write_each(const std::vector<PreparedScan>& scans, const std::filesystem::path& dir,
                                    bool force) {
  std::vector<PrepWritten> out;
  for (const PreparedScan& s : scans)
    out.push_back(write_prepared(s.prepared.prepared, s.folder.empty() ? dir : dir / s.folder, force));
  return out;
}

}  // namespace chiextract
