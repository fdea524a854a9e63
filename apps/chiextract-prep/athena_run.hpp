#pragma once
// chiextract-prep on an Athena project (--group, --list).
#include <filesystem>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"

namespace chiextract::prep_app {

// An Athena project: its groups listed, one prepared, or every one of mu(E)
// data prepared apart. `lone_project`: paths holds one file and
// is_athena_project() took it for one. `group` as --group gives it ("" for
// the only group), `list` and `json` for --list [--json], `merge_options`
// and `merge` for several groups merged. Returns the exit status.
int run_athena(const std::vector<std::filesystem::path>& paths, bool lone_project, const std::string& group,
               bool list, bool json,
               const chiextract::PrepOptions& opt, chiextract::MergeOptions merge_options, bool merge);

}  // namespace chiextract::prep_app
