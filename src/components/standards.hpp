#pragma once
// The standards of a series' target test and linear combinations, as the
// user names them: a folder chiextract-prep wrote (its NAME.nor), a group
// of an Athena project (`project.prj:LABEL`, prepared as chiextract-prep
// --group prepares it), or a row of the series itself (`row:N`). Each is
// normalised as the preparation normalises it and put on the series'
// points by linear interpolation, on the calibrated energy scale.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace chiextract::components {

inline constexpr double kSameEdge = 20.0;  // eV: a standard's E0 this far from the series' is another edge

// A standard's XANES on its own energies (eV, calibrated) and its E0.
struct StandardXanes {
  std::string name;  // as the user named it
  std::vector<double> energy, norm, flat;
  double e0 = 0;
};

// What a name of a standard says: a row of the series, or a file to read.
struct StandardName {
  std::string text;
  std::optional<std::size_t> row;  // row:N
  std::filesystem::path file;      // the folder, or the project
  std::string group;               // the Athena group's label, after the ':'
};
// Throws chiextract::Refusal for `row:` without a number.
StandardName parse_standard_name(const std::string& text);

// Reads a standard that is a folder or an Athena group. Throws
// chiextract::Refusal naming it: a folder without one NAME.nor, a project
// or group that cannot be prepared.
StandardXanes read_standard(const StandardName& name);

// The standard's `flat` (or `norm`) values at `axis` (ascending eV), after
// the checks: its E0 within kSameEdge of `series_e0`, its energies covering
// the axis. Throws chiextract::Refusal naming the standard otherwise.
std::vector<double> standard_on(const StandardXanes& standard, bool flat, std::span<const double> axis,
                                double series_e0);

// A standard's chi(k) times k^kpower at the points `k` of the series' k
// grid (1/A), from its reduction by the library (as `variant`) with its own
// PARFILE (a folder) or the one its preparation chose (an Athena group).
// Refused as standard_on() refuses, its E0 too when it can be told (NaN
// `series_e0`: not checked), and when its analysis range does not cover k.
std::vector<double> standard_chi_on(const StandardName& name, Variant variant, int kpower,
                                    std::span<const double> k, double series_e0);

}  // namespace chiextract::components
