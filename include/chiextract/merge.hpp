#pragma once
// Repeated scans of one sample prepared as one spectrum: each scan read and
// prepared on its own (as chiextract-prep prepares one file), calibrated on
// a reference foil or aligned on the first scan, checked for outliers and
// glitches, put onto the first used scan's energies where every scan used
// has data, and averaged; the merged spectrum then gets its E0, edge step,
// normalisation, binning and PARFILE values exactly as one file would.
//
//   chiextract::MergeOptions merge;
//   merge.ref = {"itrans", "irefer"};
//   merge.ref_e0 = 8979;
//   chiextract::PreparedMerge m = chiextract::prepare_merge({"a.xdi", "b.xdi"}, opt, merge);
//   chiextract::write_prepared(m.prepared, ".", false);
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
struct MergeOptions {
  int scan = 0;  // --scan N: only block N (from 1) of each file; 0 (all): every block
  std::optional<std::array<std::string, 2>> ref;  // --ref A B: the foil's mu = ln(A/B)
  std::optional<double> ref_e0;  // --ref-e0 EV: the foil's tabulated edge energy
  bool align = false;            // --align: match the scans' derivatives (no reference)
  double shift = 0;              // --shift EV: added to every scan after calibration
  std::optional<double> deglitch;  // --deglitch [F]: remove glitches beyond F x noise
  bool drop_outliers = false;      // --drop-outliers
  std::vector<double> remove;      // --remove E1,E2,...: each scan's points within 0.05 eV (calibrated scale)
  // --group 1,3,5 --merge: these groups of an Athena project (by number,
  // from 1) as the scans of the merge; empty: none chosen so
  std::vector<int> groups;
};

// A point of one scan far from a quadratic through its neighbours.
struct ScanSuspect {
  double energy = 0;  // eV, calibrated scale
  double size = 0;    // departure in units of the edge step
};

// How one scan stood among the others: its edges, the shift that aligned
// it, how far it departs from them and whether it was used.
struct ScanStanding {
  std::optional<double> e0_found;  // its own E0, eV, on its own scale
  std::optional<double> e0_ref;    // its reference foil's edge, eV, on its own scale
  double energy_shift = 0;         // eV added to its energies
  std::optional<double> deviation; // from the median of the others, in edge steps
  bool outlier = false;
  bool used = true;
};

// What became of one scan.
struct ScanRecord : ScanStanding {
  std::string source;   // the file, as given (the record's "source" is its name, "source_path" this)
  std::string sha256;   // of the whole file
  int scan = 1;         // its block in the file, from 1
  std::vector<double> glitches;    // eV, calibrated scale, found across the scans
  std::vector<ScanSuspect> suspects;
  std::vector<double> removed;     // eV (calibrated scale) of its own points --remove named
  bool deglitched = false;         // its glitches were removed
};

struct PreparedMerge {
  Prepared prepared;  // the merged spectrum; provenance holds "scans" too
  std::vector<ScanRecord> scans;
  int scans_used = 0;
  int points_dropped = 0;  // of the first scan's points, outside the common range
};

// Prepares the scans of `files` (every block of each, or block merge.scan)
// as one spectrum. Throws Refusal naming the file: scans whose common
// energies do not cover the analysis range, a reference without an edge,
// --scan beyond a file's blocks, --ref columns that do not exist, a
// reference edge more than 25 eV from --ref-e0 (applied with a warning
// when options.force), and every refusal of prepare().
PreparedMerge prepare_merge(const std::vector<std::filesystem::path>& files,
                              const PrepOptions& options, const MergeOptions& merge);

// One scan prepared on its own.
struct PreparedScan {
  // The sub-folder of the output folder it goes to: the file's name
  // without its extension, "_scanN" added for scan N of a file holding
  // several, every character but letters, digits and ._+- made '_'. Empty
  // when it is the only scan: it goes into the output folder itself.
  std::string folder;
  PreparedMerge prepared;
};

// Prepares every scan of `files` (every block of each, or block
// merge.scan) on its own, as prepare_merge() prepares one file of one
// scan; options.dir is taken as the output folder, each scan's folder
// under it. Throws Refusal for any scan prepare_merge() refuses, for
// --name (options.name) or the options that compare the scans of a merge
// (merge.align, merge.deglitch, merge.drop_outliers) given for several
// scans, and for two scans whose folders would be one.
std::vector<PreparedScan> prepare_each(const std::vector<std::filesystem::path>& files,
                                       const PrepOptions& options, const MergeOptions& merge);

// Writes each scan (write_prepared) into its folder under `dir`; returns
// where, in the order of the scans.
std::vector<PrepWritten> write_each(const std::vector<PreparedScan>& scans, const std::filesystem::path& dir,
                                    bool force);

}  // namespace chiextract
