#pragma once
// chiextract-prep on an HDF5 file of many spectra: its listing, or one
// spectrum of the selection prepared.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::prep_app {

// What the command line asks of the file.
struct Hdf5Request {
  chiextract::Hdf5Selection selection;  // --spectra
  std::optional<std::string> entries;   // --entry as given: names separated by commas
  std::optional<std::size_t> spectrum;  // --spectrum
  chiextract::SeriesE0 e0 = chiextract::SeriesE0::own;  // --e0 first, --e0 ref
  std::optional<std::array<std::string, 2>> ref;        // --ref A B: the reference foil's datasets
  std::optional<double> ref_e0;                         // --ref-e0 EV
  bool list = false, json = false;      // --list [--json]
  bool series_options = false;          // an option of scans of text files (--merge, --scan, ...)
};

// Lists the file, or prepares and writes the spectrum asked for (the only
// one when the selection holds one). Returns the exit status; throws
// chiextract::Refusal.
int run_hdf5(const std::filesystem::path& file, chiextract::PrepOptions opt, Hdf5Request request);

}  // namespace chiextract::prep_app
