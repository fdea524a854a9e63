#pragma once
// Made-up rows of a series for the tests of the results room: curves whose
// every value tells its row and point apart, ranges of two lengths, a
// refused row, texts of many lengths (none, one long log), XANES on a grid
// of kXanesPoints energies (made_xanes_grid()) that end early in some rows.
// Ranges that vary are longer from row 100 on. E0 drifts slowly, as a
// series' does, so that no row's E0 jumps from its neighbours'.
#include <cmath>
#include <string>
#include <vector>

#include "results/results_file.hpp"

namespace results = chiextract::results;

namespace results_test {

inline constexpr std::size_t kShortRange = 200, kLongRange = 230;
inline constexpr std::size_t kXanesPoints = 50;

inline std::vector<double> made_xanes_grid() {
  std::vector<double> e;
  for (std::size_t p = 0; p < kXanesPoints; ++p) e.push_back(8300.0 + 0.5 * static_cast<double>(p));
  return e;
}

// The header of a made series (its PARFILE, variant, source and XANES grid).
inline results::SeriesHeader made_header() {
  results::SeriesHeader h;
  h.version = "test";
  h.parfile = "'x.dat' 30 1182 50 1142 0.5 2 0\n";
  h.variant = "difference";
  h.source = "made.h5";
  h.xanes_energy = made_xanes_grid();
  h.xanes_grid = "made for the test";
  return h;
}

inline results::SpectrumResult made_row(std::size_t i, bool widths_vary) {
  results::SpectrumResult r = results::empty_result();
  r.name = "spectrum_" + std::to_string(i);
  r.time = 0.5 * static_cast<double>(i);
  if (i % 37 == 5) {
    r.refused = true;
    r.message = "Error: spectrum " + std::to_string(i) + " refused";
    r.log = "refused at once\n";
    r.parfile = "'x.dat' 30 1000 50 900 0.5 2 0\n";
    return r;
  }
  const std::size_t nr = widths_vary && i >= 100 ? kLongRange : kShortRange;  // whole chunks of either
  const float f = static_cast<float>(i);
  for (std::size_t p = 0; p < nr; ++p) {
    const float x = static_cast<float>(p);
    r.k.push_back(0.05f * x);
    r.k_grid.push_back(0.05f * x);
    r.chi.push_back(std::sin(0.1f * x + f));
    r.background.push_back(1.0f + 0.001f * x * f);
    r.chikw.push_back(f * 1e-3f - x);
  }
  const std::size_t xanes = i % 3 == 1 ? kXanesPoints - 7 : kXanesPoints;
  for (std::size_t p = 0; p < xanes; ++p) {
    const float x = static_cast<float>(p);
    r.norm.push_back(x * 0.02f + f * 1e-4f);
    r.flat.push_back(x * 0.02f - f * 1e-4f);
  }
  for (std::size_t p = 0; p < results::kFtPoints; ++p) {
    const float x = static_cast<float>(p);
    r.r.push_back(0.03f * x);
    r.ft_re.push_back(std::cos(x + f));
    r.ft_im.push_back(std::sin(x - f));
    r.ft_mod.push_back(x + f);
  }
  r.S = 0.25f + f;
  r.HR = f * 2.0f;
  r.HM = 13.0f + f;
  r.HN = 0.3f;
  r.R_peak = 2.5f;
  r.e0 = 8333.0f + 0.001f * f;
  r.energy_shift = 0.01f * f - 0.5f;
  r.edge_step = 1.5f;
  r.passes = static_cast<int>(i % 7);
  r.flags = static_cast<std::uint32_t>(i % 64);
  r.message = i % 2 ? "" : "a warning of row " + std::to_string(i);
  r.prep = i % 4 ? "{\"row\": " + std::to_string(i) + "}\n" : "";
  r.parfile = "'s_" + std::to_string(i) + ".dat' 30 1182 50 1142 0.5 2 0\n";
  r.log = std::string(40 + (i * 97) % 3000, 'L') + "\n";
  r.window_header = "window header " + std::to_string(i);
  r.range_header = "range header " + std::to_string(i);
  return r;
}

inline std::vector<results::SpectrumResult> made_rows(std::size_t n, bool widths_vary) {
  std::vector<results::SpectrumResult> rows;
  for (std::size_t i = 0; i < n; ++i) rows.push_back(made_row(i, widths_vary));
  return rows;
}

}  // namespace results_test
