/*
 * Fits a straight line to the absorption over the analysis range and takes its end values as the
 * drift; run_drift first repeats a run's set-up to obtain those points.
 */
#include "driver/drift.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <sstream>
#include <vector>

#include "driver/stages.hpp"
#include "io/records.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

LevelDrift level_drift(std::span<const double> x, std::span<const double> y) {
  if (x.empty()) return {};
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  // A single point or all-equal x gives no slope; the negated test also catches a NaN sum.
  if (!(sxx > 0)) return {y.front(), y.front()};
  const double slope = sxy / sxx;
  return {my + slope * (x.front() - mx), my + slope * (x.back() - mx)};
}

bool normalised_drift(const LevelDrift& drift) {
  return std::fabs(drift.from - 1.0) < kNormalisedLevel && std::fabs(drift.to - drift.from) > kDriftNamed;
}

LevelDrift analysis_drift(const AnalysisSetUp& setup) {
  // Points beyond the data form the tail, with absorption 0, and would drag the line down.
  const int n = setup.NR - setup.beyond_data;
  // Both ends 0 lie 1.0 from the normalised level, beyond the 0.5 allowed, so normalised_drift
  // answers false.
  if (n < 2) return {};
  const std::vector<double> k(setup.KS.begin(), setup.KS.begin() + n);
  const std::vector<double> mu(setup.MS.begin(), setup.MS.begin() + n);
  return level_drift(k, mu);
}

std::optional<LevelDrift> run_drift(const Parameters& par, const Spectrum& spectrum) {
  auto record = std::make_unique<SpectrumRecord>();
  auto setup = std::make_unique<AnalysisSetUp>();
  std::ostringstream warnings;  // the run says them itself
  try {
    store_spectrum(spectrum, spectrum.source, *record);
    set_up_analysis(run_parameters(par), *record, spectrum.source, warnings, *setup);
  } catch (const RunError&) {
    return std::nullopt;
  }
  return analysis_drift(*setup);
}

}  // namespace chiextract::detail
