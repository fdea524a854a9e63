#pragma once
// libhdf5 1.10 itself crashes on some damaged files before it can report
// them. Once a program has asked for it (read_results_in_child_first()),
// each reading of a results file is done first in a forked child (the HDF5
// reader's guard), and a child that dies makes the reading a refusal
// naming the file.
#include <filesystem>

#include "chiextract/hdf5.hpp"
#include "hdf5/probe.hpp"
#include "results/results_error.hpp"

namespace chiextract::results {

// Whether readings go through a child first.
bool child_first_asked();

template <class Read>
auto child_first(const std::filesystem::path& file, Read read) {
  if (child_first_asked()) {
    try {
      chiextract::h5::walk_in_child(file.string(), [&] { read(); }, chiextract::kHdf5ChildWalkBound);
    } catch (const chiextract::Refusal& e) {
      throw ResultsError(e.what());
    }
  }
  return read();
}

}  // namespace chiextract::results
