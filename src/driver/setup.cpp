#include <cmath>
#include <ostream>
#include <span>
#include <string>

#include "driver/stages.hpp"
#include "io/format.hpp"
#include "io/run_error.hpp"
#include "prep/grid.hpp"
#include "prep/resample.hpp"

namespace {

constexpr float kScaleLimit = 25.0f;  // X2 above it: energies in eV, else k in 1/A
constexpr float kKPerSqrtEV = 0.51239f;  // k = 0.51239 sqrt(E); not the inverse of 3.8103
constexpr float kRoughnessFraction = 0.02f;
constexpr float kUncertaintyFalloff = 0.75f;
constexpr int kTransformStages = 11;

float energy_to_k(float e) { return kKPerSqrtEV * std::sqrt(e); }

std::string value(std::string_view name, float v) {
  return std::string(name) + "=" + shortest_text(v);
}

// Fewer than two points, the first pair of equal abscissae the resampling
// would divide by, and a warning when the abscissae go backwards.
void check_spectrum(const Spectrum& sp, std::string_view file, std::ostream& warnings) {
  const std::string name(file);
  if (sp.NPTS < 2)
    throw RunError("Error: spectrum file " + name + " has " + std::to_string(sp.NPTS) +
                   " point(s); the resampling onto the k grid needs at least 2 points");
  const auto xd = std::span(sp.XD).first(sp.NPTS);
  // The scan pairs two equal abscissae only as points 1 and 2, and only when
  // a target at or below them is processed: targets run from 0 upward while
  // they lie below the last abscissa.
  if (xd[0] == xd[1] && xd[0] >= 0.0f && xd.back() > 0.0f)
    throw RunError("Error: spectrum file " + name +
                   ": points 1 and 2 have the same abscissa " + shortest_text(xd[0]) +
                   ", so the resampling cannot interpolate between them");
  for (std::size_t i = 1; i < xd.size(); ++i) {
    if (xd[i] < xd[i - 1]) {
      warnings << "Warning: file " << name << ": the abscissae are not ascending: point "
               << i + 1 << " lies below point " << i << '\n';
      break;
    }
  }
}

// The window limits as read: refused when they would give corners out of
// order or a NaN corner.
void check_window(const RunData& run) {
  const Parameters& par = run.par;
  if (!run.KSCALE) {
    const char* names[] = {"X1", "XX1", "XX2"};
    const float values[] = {par.X1, par.XX[0], par.XX[1]};
    for (int i = 0; i < 3; ++i)
      if (values[i] < 0.0f)
        throw RunError("Error: " + value(names[i], values[i]) +
                       " is a negative energy; on the energy scale (X2 > 25) the limits "
                       "must be at or above the edge");
  }
  if (par.XX[0] > par.XX[1])
    throw RunError("Error: the window limits " + value("XX1", par.XX[0]) + " and " +
                   value("XX2", par.XX[1]) + " are out of order (XX1 must not exceed XX2)");
  if (!(par.FLAT >= 0.0f && par.FLAT <= 1.0f))
    throw RunError("Error: " + value("FLAT", par.FLAT) +
                   " is outside 0 to 1 (the flat fraction of the window)");
}

}  // namespace

void set_up_analysis(RunData& run, std::string_view spectrum_file, std::ostream& warnings) {
  const Parameters& par = run.par;
  check_spectrum(run.spec, spectrum_file, warnings);
  const auto xd = std::span<const float>(run.spec.XD).first(run.spec.NPTS);
  const auto mu = std::span<const float>(run.spec.MU).first(run.spec.NPTS);

  run.KSCALE = !(par.X2 > kScaleLimit);
  if (run.KSCALE)
    resample_from_k(xd, mu, run.MUK);
  else
    resample_from_energy(xd, mu, run.MUK);
  for (int i = 0; i < kGridPoints; ++i) run.KGRID[i] = static_cast<float>(i) * kGridStep;
  run.NK = kGridPoints;

  run.KMIN = run.KSCALE ? par.X1 : energy_to_k(par.X1);
  run.KMAX = run.KSCALE ? par.X2 : energy_to_k(par.X2);
  run.N0 = nearest_index(run.KGRID, run.KMIN);
  run.NTOP = nearest_index(run.KGRID, run.KMAX);
  run.NR = run.NTOP - run.N0;
  if (run.NR < 3)
    throw RunError("Error: the analysis range " + value("X1", par.X1) + " to " +
                   value("X2", par.X2) + " holds fewer than 3 points of the k grid (step " +
                   "0.0625 1/A); X2 must lie at least three grid steps above X1");

  // Grid indices N0 .. NTOP, the last one kept beyond the NR analysis points.
  const int nr = run.NR;
  for (int i = run.N0; i <= run.NTOP; ++i) {
    run.KS[i - run.N0] = run.KGRID[i - 1];
    run.MS[i - run.N0] = run.MUK[i - 1];
  }
  const auto ks = std::span<const float>(run.KS).first(nr);
  differentiate(ks, std::span<const float>(run.MS).first(nr), std::span(run.D1).first(nr));
  differentiate(ks, std::span<const float>(run.D1).first(nr), std::span(run.D2).first(nr));
  float d = 0.0f;
  for (int i = 0; i < nr; ++i) d += std::fabs(run.D2[i]);
  run.D = d;
  run.DLIM = run.D * kRoughnessFraction;
  run.DK = (run.KS[nr - 1] - run.KS[0]) / static_cast<float>(nr - 1);

  // Uncertainty of each point: a Gaussian fall-off in k / k(NR), so the fit
  // follows the high-k end more closely.
  for (int i = 0; i < nr - 1; ++i) {
    const float fac = run.DK / (run.KS[i + 1] - run.KS[i]);
    const float q = run.KS[i] / run.KS[nr - 1];
    run.DY[i] = fac * std::exp(-(kUncertaintyFalloff * (q * q)));
  }
  run.DY[nr - 1] = run.DY[nr - 2];

  check_window(run);
  run.WIN[0] = run.KSCALE ? par.XX[0] : energy_to_k(par.XX[0]);
  run.WIN[3] = run.KSCALE ? par.XX[1] : energy_to_k(par.XX[1]);
  const float width = run.WIN[3] - run.WIN[0];
  const float taper = (width - width * par.FLAT) / 2.0f;
  run.WIN[1] = run.WIN[0] + taper;
  run.WIN[2] = run.WIN[3] - taper;
  if (par.KPOWER < 0 && run.WIN[0] <= 0.0f)
    throw RunError("Error: KPOWER=" + std::to_string(par.KPOWER) +
                   " is negative and the window starts at " + value("k", run.WIN[0]) +
                   " 1/A, where k^KPOWER is unbounded; let the window start above k = 0");

  for (int i = 0; i < nr; ++i) {
    run.KSD[i] = run.KS[i];
    run.MSD[i] = run.MS[i];
    run.DYD[i] = run.DY[i];
  }
  prepare_fit(std::span<const double>(run.KSD).first(nr),
              std::span<const double>(run.MSD).first(nr),
              std::span<const double>(run.DYD).first(nr), run.BAND, run.fit_start);
  for (RunData::KeptFit& kept : run.kept_fits) kept.valid = false;
  run.NFFT = kTransformPoints;
  run.MFFT = kTransformStages;
  run.L = 0;
  run.NZERO = 0;
}
