#pragma once
// prep's keywords as the options of chiextract-prep, and its paths.
#include "pybind.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"

namespace chiextract::python {

// The options of chiextract-prep, for one file or a series of scans.
struct PrepSettings {
  chiextract::PrepOptions prep;
  chiextract::MergeOptions merge;
  std::optional<std::string> group;  // of an Athena project: its number or label
};

PrepSettings prep_options(const py::kwargs& kw);

// One path, or a sequence of paths (repeated scans of one sample).
std::vector<std::filesystem::path> prep_paths(const py::object& paths);

}  // namespace chiextract::python
