#pragma once
// What chiextract-prep tells of what it wrote: the lines on standard output,
// and the list of the scans or groups prepared each on its own.
#include <filesystem>
#include <vector>

#include "chiextract/athena.hpp"
#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"

namespace chiextract::prep_app {

inline constexpr char kList[] = "spectra.csv";
inline constexpr char kGroupList[] = "groups.csv";  // the list of an Athena project's groups

// DIR/spectra.csv (or `list`): a row per scan, its folder (relative to
// DIR), which chiextract-batch --list runs with the folder's own PARFILE,
// as edited since.
std::filesystem::path write_list(const std::vector<chiextract::PreparedScan>& scans,
                                 const std::filesystem::path& dir, const char* list = kList);

// DIR/groups.csv: a row per group of an Athena project asked for, in
// order: its folder (relative to DIR; empty for a group skipped), number,
// label, status (ok, xanes or skipped) and the reason of the last two.
// chiextract-batch --list runs the rows of status ok and passes over the
// others, saying why.
std::filesystem::path write_group_list(const std::vector<chiextract::AthenaOutcome>& groups,
                                       const std::filesystem::path& dir);

// What was done and written, on standard output.
void report(const chiextract::Prepared& p, const chiextract::PrepWritten& w);

}  // namespace chiextract::prep_app
