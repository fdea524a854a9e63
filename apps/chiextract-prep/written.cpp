/*
 * Builds the CSV lists of prepared scans and groups, and prints the account of a single
 * preparation. Both list functions put the whole text together in memory, header first and then
 * rows in the order of their input, and hand it to write_text in one call. They return the list's
 * path, while report only prints.
 */
#include "written.hpp"

#include <iostream>
#include <string>

#include "io/csv.hpp"
#include "io/output_files.hpp"

namespace chiextract::prep_app {

using detail::write_text;

std::filesystem::path write_list(const std::vector<chiextract::PreparedScan>& scans,
                                 const std::filesystem::path& dir, const char* list) {
  std::string text = detail::csv_record(std::vector<std::string>{"spectrum"});
  // Three scans of which one was refused give the header and two rows; no scans at all still give
  // a list with its header.
  for (const chiextract::PreparedScan& s : scans)
    if (!s.prepared.prepared.exafs_refused)  // a XANES scan has nothing to reduce
      text += detail::csv_record(std::vector<std::string>{s.folder});
  // An empty dir is written as ".", but the path returned is then the bare list name: spectra.csv,
  // not ./spectra.csv.
  write_text(dir.empty() ? std::filesystem::path(".") : dir, list, text);
  return dir.empty() ? std::filesystem::path(list) : dir / list;
}

std::filesystem::path write_group_list(const std::vector<chiextract::AthenaOutcome>& groups,
                                       const std::filesystem::path& dir) {
  std::string text = detail::csv_record(std::vector<std::string>{"spectrum", "group", "label", "status", "reason"});
  for (const chiextract::AthenaOutcome& g : groups)
    text += detail::csv_record(std::vector<std::string>{g.folder, std::to_string(g.index), g.label, g.status, g.reason});
  write_text(dir.empty() ? std::filesystem::path(".") : dir, kGroupList, text);
  return dir.empty() ? std::filesystem::path(kGroupList) : dir / kGroupList;
}

void report(const chiextract::Prepared& p, const chiextract::PrepWritten& w) {
  for (const std::string& line : p.summary) std::cout << line << '\n';
  // The refusal is tested first: an empty w.xanes is read as "no XANES" only when there is an
  // EXAFS part.
  if (p.exafs_refused)
    std::cout << "No EXAFS part: " << *p.exafs_refused << "\nWrote " << w.xanes.string()
              << " (the XANES) and " << w.provenance.string() << "; no spectrum and no PARFILE\n";
  else if (w.xanes.empty())
    std::cout << "Wrote " << w.spectrum.string() << ", " << w.parfile.string() << " and " << w.provenance.string()
              << "; no XANES\n";
  else
    std::cout << "Wrote " << w.spectrum.string() << ", " << w.parfile.string() << ", "
              << w.provenance.string() << " and " << w.xanes.string() << " (the XANES)\n";
  if (!w.message.empty()) std::cout << w.message << '\n';
}

}  // namespace chiextract::prep_app
