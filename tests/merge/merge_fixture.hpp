#pragma once
// Synthetic series from a real measured spectrum (the Cu foil at 10 K,
// data/raw/cu_10k.xmu; data/README.md says where it comes from): copies
// read with known monochromator offsets, known noise and, where asked, a
// spike at a known energy.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "merge/common_grid.hpp"

namespace series_test {

using chiextract::beamline::ScanPoints;

inline constexpr double kFoilE0 = 8977.58;  // eV, the foil's edge (data/README.md)

struct Foil {
  std::vector<double> energy, mu;
  double step = 0;  // a rough edge step: the post-edge mean less the pre-edge mean
};

inline double mean_between(const Foil& f, double lo, double hi) {
  double sum = 0;
  int n = 0;
  for (std::size_t i = 0; i < f.energy.size(); ++i)
    if (f.energy[i] >= lo && f.energy[i] <= hi) sum += f.mu[i], ++n;
  return sum / n;
}

inline const Foil& foil() {
  static const Foil f = [] {
    Foil out;
    std::ifstream in(std::string(SERIES_DATA_DIR) + "/cu_10k.xmu");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("#")) continue;
      std::istringstream row(line);
      double e = 0, m = 0;
      if (row >> e >> m) out.energy.push_back(e), out.mu.push_back(m);
    }
    out.step = mean_between(out, kFoilE0 + 150, kFoilE0 + 250) -
               mean_between(out, kFoilE0 - 100, kFoilE0 - 30);
    return out;
  }();
  return f;
}

// The foil's mu between its points, by a cubic: linear interpolation
// would blunt the edge of every copy read between points.
inline double foil_at(double t) {
  return chiextract::beamline::cubic_interpolate(foil().energy, foil().mu, t);
}

// A copy of the foil read by a monochromator `offset` eV off: at each of
// the foil's energies E (that keep E - offset inside the data) the scan
// reads the foil's mu at E - offset, plus normal noise of `noise` edge
// steps, plus `spike` edge steps at the point nearest `spike_at`.
inline ScanPoints copy_of_foil(double offset, double noise, unsigned seed,
                               std::optional<double> spike_at = std::nullopt, double spike = 0) {
  const Foil& f = foil();
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, noise * f.step);
  ScanPoints s;
  for (const double e : f.energy) {
    const double t = e - offset;
    if (t < f.energy.front() || t > f.energy.back()) continue;
    s.energy.push_back(e);
    s.mu.push_back(foil_at(t) + normal(gen));
  }
  if (spike_at) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < s.energy.size(); ++i)
      if (std::fabs(s.energy[i] - *spike_at) < std::fabs(s.energy[best] - *spike_at)) best = i;
    s.mu[best] += spike * f.step;
  }
  return s;
}

// The same scan with `shift` added to its energies.
inline ScanPoints shifted(ScanPoints s, double shift) {
  for (double& e : s.energy) e += shift;
  return s;
}

}  // namespace series_test
