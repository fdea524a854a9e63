#pragma once
// The datasets of an HDF5 entry as the series reader finds and checks
// them, and what a refusal says of an entry that lacks one.
#include <cstddef>
#include <string>
#include <vector>

#include "readers/hdf5/series_state.hpp"

namespace chiextract::beamline::hdf5 {

// "[2, 1000]"
std::string shape_text(const std::vector<std::size_t>& shape);

// What an entry holds, for a refusal of a path it has not: "it holds
// path [shape], ..." (its numeric datasets, the first 40).
std::string held_text(hid_t entry);

// The datasets below `group` whose name is one of `names` (without regard
// to case), as paths relative to the entry.
void find_named(hid_t group, const std::string& prefix, int depth, const std::vector<std::string>& names,
                std::vector<std::string>& out);

// A dataset of the selection, checked: numeric, rank 1 or 2, not empty.
struct Dataset {
  std::string path;
  std::vector<std::size_t> shape;
  std::string units;
};

// The dataset `path` of `entry`, checked; the refusal names the file, the
// entry, the path and the `option` that named it. `no_rows`: a dataset of
// no rows yet is taken (a file being written).
Dataset check_dataset(hid_t entry, const std::string& file, const std::string& entry_name,
                      const std::string& path, const char* option, bool no_rows = false);

}  // namespace chiextract::beamline::hdf5
