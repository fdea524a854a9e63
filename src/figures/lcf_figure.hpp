#pragma once
// The figure of one spectrum's linear combination of standards
// (chiextract-series --lcf): the spectrum, its fit and each standard as
// weighted in it, and below the residual, on the series' points.
#include <string>
#include <vector>

#include "figures/figures.hpp"

namespace chiextract::figures {

struct LcfSpectrum {
  std::string title;                  // the spectrum's name and number
  bool energy = true;                 // the axis is E (eV), else k (1/A)
  std::vector<double> axis, data, fit, residual;
  std::vector<std::string> standards;
  std::vector<double> weights, sigma;  // [standards]
  std::vector<std::vector<double>> weighted;  // [standards][points]: weight x standard
  double r_factor = 0;
};

// The figure's file content. Throws chiextract::Refusal when the size is
// outside kMinSide..kMaxSide.
std::string render_lcf_figure(const LcfSpectrum& s, const FigureOptions& options);

}  // namespace chiextract::figures
