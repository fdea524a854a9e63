#pragma once
// prep on an HDF5 series: its keywords, and one spectrum of it prepared.
#include "pybind.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::python {

// One HDF5 path given to prep.
bool hdf5_path(const std::vector<std::filesystem::path>& files);

// prep's options of an HDF5 series, taken out of the keywords: entry (a
// name, a sequence of names or "all"), spectra ("A:B[:STEP]"), spectrum
// (an index of the selection), e0="first" and threads (for a stack).
// spectra without spectrum asks for the selection as one stack.
struct Hdf5Prep {
  chiextract::Hdf5Selection selection;
  std::size_t spectrum = 0;
  bool spectrum_given = false;
  bool spectra_given = false;
  bool e0_first = false;
  unsigned threads = 0;  // 0: every core
  bool any = false;
  bool stack() const { return spectra_given && !spectrum_given; }
};

// The options taken out of `kw`, which keeps the others.
Hdf5Prep hdf5_options(py::dict& kw);

// One spectrum of an HDF5 series prepared, as chiextract-prep --spectrum does.
chiextract::Prepared prep_hdf5(const std::filesystem::path& file, chiextract::PrepOptions options,
                               const Hdf5Prep& h);

}  // namespace chiextract::python
