#pragma once
// chiextract-batch's command line as parsed, and what follows from it.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"
#include "series/setup.hpp"

namespace chiextract::batch_app {

// The options and arguments as given.
struct CommandLine {
  std::vector<std::string> args;
  std::string list;
  bool merge = false;
  bool norm = false;
  unsigned threads = 0;
  std::string out = "batch";
  bool out_given = false;
  bool resume = false;
  std::string shard;
  bool no_report = false;
  bool no_figures = false;
  bool figures = false;
  std::string results;
  bool exported = false;
  bool quiet = false;
  bool version = false;
  bool follow = false;
  std::optional<double> idle;
  // An HDF5 series: the selection, as chiextract-prep takes it.
  chiextract::PrepOptions prep;
  chiextract::Hdf5Selection selection;
  std::string entries, mu, e0;
  std::vector<std::string> trans, fluo;
  double dspacing = 0;
  // A reference foil of a series: --ref A B, --ref-e0 EV.
  std::vector<std::string> ref;
  std::optional<double> ref_e0;
};

// OUT.report.html beside OUT.h5.
std::filesystem::path results_page(const std::filesystem::path& results);

// The preparation of a series the options ask for, with `parfile` (the
// PARFILE given, or none).
batch::SeriesAsk series_ask(const CommandLine& cl, std::optional<chiextract::Parameters> parfile);

}  // namespace chiextract::batch_app
