#pragma once
// Repeated scans of one sample prepared as one spectrum: each scan read and
// prepared on its own (as chiextract-prep prepares one file), calibrated on
// a reference foil or aligned on the first scan, checked for outliers and
// glitches, put onto the first used scan's energies where every scan used
// has data, and averaged; the merged spectrum then gets its E0, edge step,
// normalisation, binning and PARFILE values exactly as one file would.
//
//   chiextract::SeriesOptions series;
//   series.ref = {"itrans", "irefer"};
//   series.ref_e0 = 8979;
//   chiextract::PreparedSeries s = chiextract::prepare_series({"a.xdi", "b.xdi"}, opt, series);
//   chiextract::write_prepared(s.prepared, ".", false);
//
// Like prepare(), it keeps no state, writes nothing and throws Refusal
// naming the file.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chiextract/prep.hpp"

namespace chiextract {

inline constexpr double kDefaultGlitchFactor = 8.0;  // --deglitch without a value

// The options that concern several scans.
struct SeriesOptions {
  int scan = 0;  // --scan N: only block N (from 1) of each file; 0 (all): every block
  std::optional<std::array<std::string, 2>> ref;  // --ref A B: the foil's mu = ln(A/B)
  std::optional<double> ref_e0;  // --ref-e0 EV: the foil's tabulated edge energy
  bool align = false;            // --align: match the scans' derivatives (no reference)
  double shift = 0;              // --shift EV: added to every scan after calibration
  std::optional<double> deglitch;  // --deglitch [F]: remove glitches beyond F x noise
  bool drop_outliers = false;      // --drop-outliers
  std::vector<double> remove;      // --remove E1,E2,...: energies (calibrated scale)
};

// A point of one scan far from a quadratic through its neighbours.
struct ScanSuspect {
  double energy = 0;  // eV, calibrated scale
  double size = 0;    // departure in units of the edge step
};

// What became of one scan.
struct ScanRecord {
  std::string source;   // the file, as given (the record's "source" is its name, "source_path" this)
  std::string sha256;   // of the whole file
  int scan = 1;         // its block in the file, from 1
  std::optional<double> e0_found;  // its own E0, eV, on its own scale
  std::optional<double> e0_ref;    // its reference foil's edge, eV, on its own scale
  double energy_shift = 0;         // eV added to its energies
  std::optional<double> deviation; // from the median of the others, in edge steps
  bool outlier = false;
  bool used = true;
  std::vector<double> glitches;    // eV, calibrated scale, found across the scans
  std::vector<ScanSuspect> suspects;
  std::vector<double> removed;     // eV of the points removed from it
  bool deglitched = false;         // its glitches were removed
};

struct PreparedSeries {
  Prepared prepared;  // the merged spectrum; provenance holds "scans" too
  std::vector<ScanRecord> scans;
  int scans_used = 0;
  int points_dropped = 0;  // of the first scan's points, outside the common range
};

// Prepares the scans of `files` (every block of each, or block series.scan)
// as one spectrum. Throws Refusal naming the file: scans whose common
// energies do not cover the analysis range, a reference without an edge,
// --scan beyond a file's blocks, --ref columns that do not exist, a
// reference edge more than 25 eV from --ref-e0 (applied with a warning
// when options.force), and every refusal of prepare().
PreparedSeries prepare_series(const std::vector<std::filesystem::path>& files,
                              const PrepOptions& options, const SeriesOptions& series);

}  // namespace chiextract
