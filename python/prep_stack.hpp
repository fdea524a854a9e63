#pragma once
// prep on a selection of an HDF5 series as one stack: every spectrum
// prepared as chiextract-batch prepares it, on a pool of threads, into
// arrays that reduce_stack takes as they are.
#include "pybind.hpp"

#include <filesystem>

#include "chiextract/prep.hpp"
#include "prep_hdf5.hpp"

namespace chiextract::python {

// The selection of `h` prepared with `options`: blocks of spectra read
// holding the GIL (libhdf5), each block's spectra prepared without it on
// `threads` threads (0: every core). With e0="first", each spectrum takes
// the E0 of the first that prepares; the parameters given are those chosen
// for it (every spectrum of a series runs with one PARFILE).
py::dict prep_stack(const std::filesystem::path& file, chiextract::PrepOptions options, const Hdf5Prep& h,
                    unsigned threads);

}  // namespace chiextract::python
