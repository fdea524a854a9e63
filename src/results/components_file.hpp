#pragma once
// The components of a series in its results file: the spectra read on a
// range of their common grid (the normalised XANES of /entry/xanes, or
// k^n chi(k) of /entry/chi), and what chiextract-series found of them,
// /entry/pca and /entry/lcf (NXprocess groups, written beside the rest).
//
//   /entry/pca   program, version, inputs (JSON), rule, axis (energy or k
//                [points]), used [spectra] (0: left out), singular_values,
//                variance [s], ind [s - 1], f_level [s], n_components
//                (scalar), components [n, points], scores [spectra, n]
//                (NaN for a row left out); with a target test, targets
//                [t], target_residual, target_spoil [t]
//   /entry/lcf   program, version, inputs, axis, used, references [m],
//                standards [m, points], weights, weights_sigma [spectra, m],
//                r_factor, chi2_reduced [spectra], residual [spectra,
//                points] (float32)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "results/results_error.hpp"

namespace chiextract::results {

// Which spectra of the file are read.
// chi: chi(k), weighted by k^kpower when read.
enum class Signal { flat, norm, chi };
const char* signal_path(Signal signal);  // "xanes/flat", "xanes/norm", "chi/chi"

// The spectra of a file on the points of its grid within [lo, hi] (eV on
// the calibrated scale, or k in 1/A, the grid of /entry/chi/k; chi(k)
// times k^kpower).
struct SeriesSignal {
  std::vector<double> axis;           // [points]
  std::size_t first = 0;              // the index of axis[0] on the file's grid
  std::vector<double> values;         // [spectra x points]
  std::vector<std::uint8_t> usable;   // [spectra]: not refused, finite over the range
  std::vector<float> e0;              // [spectra], eV on the calibrated scale
  std::vector<std::string> name;      // [spectra]
  std::size_t spectra() const { return usable.size(); }
};
// Throws ResultsError naming the file: one without the group asked for (a
// file from before the series' XANES were kept: run the batch again), a
// grid that is not 1-D.
SeriesSignal read_signal(const std::filesystem::path& file, Signal signal, double lo, double hi, int kpower);
// The file's whole grid of `signal` (energy or k), to tell a range's points.
std::vector<double> signal_grid(const std::filesystem::path& file, Signal signal);

// What both processes hold first: from what, and on which points.
struct ProcessInputs {
  std::string inputs;     // JSON: the command line, the signal, the range, ...
  std::string axis_name;  // "energy" or "k"
  std::vector<double> axis;
  std::vector<std::uint8_t> used;
};

struct PcaProcess : ProcessInputs {
  std::string rule;
  std::vector<double> singular_values, variance, ind, f_level;
  std::int64_t n_components = 0;
  std::vector<double> components, scores;
  std::vector<std::string> targets;
  std::vector<double> target_residual, target_spoil;
};

struct LcfProcess : ProcessInputs {
  std::vector<std::string> references;
  std::vector<double> standards, weights, weights_sigma, r_factor, chi2_reduced;
  std::vector<float> residual;
};

// Writes the processes given into `file`, replacing any it holds, through
// a copy renamed over it when complete. Throws ResultsError.
void write_components(const std::filesystem::path& file, const PcaProcess* pca, const LcfProcess* lcf);

// The processes a file holds (empty when it has none).
std::optional<PcaProcess> read_pca(const std::filesystem::path& file);
std::optional<LcfProcess> read_lcf(const std::filesystem::path& file);

}  // namespace chiextract::results
