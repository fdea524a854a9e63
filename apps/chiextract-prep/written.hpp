#pragma once
// What chiextract-prep tells of what it wrote: the lines on standard output,
// and the list of the scans or groups prepared each on its own.
#include <filesystem>
#include <vector>

#include "chiextract/prep.hpp"
#include "chiextract/series.hpp"

namespace chiextract::prep_app {

inline constexpr char kList[] = "spectra.csv";
inline constexpr char kGroupList[] = "groups.csv";  // the list of an Athena project's groups

// DIR/spectra.csv (or `list`): a row per scan, its folder (relative to
// DIR), which chiextract-batch --list runs with the folder's own PARFILE,
// as edited since.
std::filesystem::path write_list(const std::vector<chiextract::PreparedScan>& scans,
                                 const std::filesystem::path& dir, const char* list = kList);

// What was done and written, on standard output.
void report(const chiextract::Prepared& p, const chiextract::PrepWritten& w);

}  // namespace chiextract::prep_app
