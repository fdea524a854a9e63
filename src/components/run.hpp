#pragma once
// chiextract-series as a routine: a results file's spectra read on one
// range of their common grid, their principal components, the target test
// of standards and the linear combinations, printed and written into the
// file (/entry/pca, /entry/lcf), its report page made again.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "components/components.hpp"
#include "results/components_file.hpp"

namespace chiextract::components {

inline constexpr std::array<double, 2> kDefaultXanes = {-20.0, 30.0};  // eV about E0

struct SeriesOptions {
  std::filesystem::path file;
  results::Signal signal = results::Signal::flat;
  std::array<double, 2> range = kDefaultXanes;  // eV about E0, or k (1/A) for chi
  std::optional<int> kpower;                     // with Signal::chi; default the series' KPOWER
  std::optional<double> e0;                      // eV; default the first spectrum's
  bool pca = false;
  Rule rule = Rule::ind;
  std::optional<std::size_t> keep;               // --components N
  std::vector<std::string> targets, lcf;         // the standards' names
  LcfOptions lcf_options;
  bool report = true;
  std::string command;                           // the command line, for the record
};

// Runs what `options` asks; returns the exit status (0; 1 when rows were
// left out). Throws chiextract::Refusal (a standard, a range, a count
// refused) or results::ResultsError (the file) with the message to print.
int run_series(const SeriesOptions& options, std::ostream& out, std::ostream& err);

}  // namespace chiextract::components
