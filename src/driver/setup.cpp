#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <string>

#include "driver/parameter_check.hpp"
#include "driver/stages.hpp"
#include "grid/grid.hpp"
#include "grid/resample.hpp"
#include "io/format.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

// A fit whose roughness B exceeds this share of the data's own roughness D
// (the summed |second derivative| of the absorption) follows the signal,
// not the background: DLIM = 0.02 D.
constexpr float kRoughnessFraction = 0.02f;
// The uncertainty of a point falls as exp(-0.75 (k / k(NR))^2): the last
// point's is exp(-0.75) = 0.47 of the first's, so the fit keeps closer to
// the data at high k, where the signal is small.
constexpr float kUncertaintyFalloff = 0.75f;
// An analysis range holding fewer spectrum points than this has nothing to
// fit: it lies beyond the data (or the abscissae are in another unit).
constexpr int kFewestPointsInRange = 3;

std::string value(std::string_view name, float v) {
  return std::string(name) + "=" + shortest_text(v);
}

// Fewer than two points, the first pair of equal abscissae the resampling
// would divide by, and a warning when the abscissae go backwards.
void check_spectrum(const SpectrumRecord& sp, std::string_view file, std::ostream& warnings) {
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

const char* unit_of(bool kscale) { return kscale ? "1/A" : "eV above the edge"; }

// Abscissae above 25 on the k scale are no wave numbers (the grid ends below
// 20 1/A): most likely energies in eV run with k limits.
void warn_energies_on_k_scale(const RunData& run, std::span<const float> xd,
                              std::string_view file, std::ostream& warnings) {
  const float top = *std::max_element(xd.begin(), xd.end());
  if (!run.KSCALE || !(top > kScaleLimit)) return;
  warnings << "Warning: file " << file << ": " << value("X2", run.par.X2)
           << " (at most 25) puts the run on the k scale, but the abscissae reach "
           << shortest_text(top)
           << ", beyond any k of the grid (it ends at 19.94 1/A): they look like energies in eV; "
              "for energies give X1, X2, XX1 and XX2 in eV (X2 above 25)\n";
}

// Refuses a range that holds fewer than kFewestPointsInRange spectrum
// points, naming the range, where the data lie and the likely cause.
void check_range_holds_data(const RunData& run, std::span<const float> xd,
                            std::string_view file) {
  const ParameterRecord& par = run.par;
  const auto inside = std::count_if(xd.begin(), xd.end(),
                                    [&](float x) { return x >= par.X1 && x <= par.X2; });
  if (inside >= kFewestPointsInRange) return;
  const auto [low, high] = std::minmax_element(xd.begin(), xd.end());
  std::string cause;
  if (!run.KSCALE && !(*high > kScaleLimit))
    cause = "the abscissae look like energies in keV (or k in 1/A), while X2 above 25 puts "
            "the limits in eV; give the energies in eV above the edge";
  else if (!run.KSCALE && *low > par.X2)
    cause = "the abscissae all lie above X2: they look like absolute energies; give them "
            "in eV above the edge (E - E0)";
  else if (run.KSCALE && *high > kScaleLimit)
    cause = "the abscissae look like energies in eV, while X2 at most 25 puts the limits on "
            "the k scale; give X1, X2, XX1 and XX2 in eV";
  else
    cause = "the range lies beyond the data; choose X1 and X2 within them";
  throw RunError("Error: spectrum file " + std::string(file) + ": the analysis range " +
                 value("X1", par.X1) + " to " + value("X2", par.X2) + " (" +
                 unit_of(run.KSCALE) + ") holds " + std::to_string(inside) + " of its " +
                 std::to_string(xd.size()) + " points, whose abscissae run from " +
                 shortest_text(*low) + " to " + shortest_text(*high) + " (the data end at " +
                 shortest_text(xd.back()) + "): " + cause);
}

// The analysis points from grid point `filled` on have no data: the
// resampling left them 0 and the fit runs over those zeros.
void warn_beyond_data(const RunData& run, std::span<const float> xd, int filled,
                      std::string_view file, std::ostream& warnings) {
  if (run.beyond_data == 0) return;
  const int first = std::max(run.N0, filled + 1);  // grid index from 1
  const float end = xd.back();
  warnings << "Warning: file " << file << ": " << run.beyond_data << " of the " << run.NR
           << " analysis points (k = " << shortest_text(run.KGRID[first - 1]) << " to "
           << shortest_text(run.KGRID[run.NTOP - 2]) << " 1/A) lie beyond the data, which end at ";
  if (run.KSCALE)
    warnings << "k = " << shortest_text(end) << " 1/A";
  else
    warnings << shortest_text(end) << " eV (k = " << shortest_text(energy_to_k(std::max(end, 0.0f)))
             << " 1/A)";
  warnings << "; the absorption there is taken as 0 and fitted as it stands (lower "
           << value("X2", run.par.X2) << " to within the data)\n";
}

// The window limits as read: refused when they would give corners out of
// order or a NaN corner.
void check_window(const ParameterRecord& par, const ParameterCheck& check) {
  if (check.negative_limit != nullptr)
    throw RunError("Error: " + value(check.negative_limit, check.negative_value) +
                   " is a negative energy; on the energy scale (X2 > 25) the limits "
                   "must be at or above the edge");
  if (check.window_out_of_order)
    throw RunError("Error: the window limits " + value("XX1", par.XX[0]) + " and " +
                   value("XX2", par.XX[1]) + " are out of order (XX1 must not exceed XX2)");
  if (check.flat_outside)
    throw RunError("Error: " + value("FLAT", par.FLAT) +
                   " is outside 0 to 1 (the flat fraction of the window)");
}

}  // namespace

void set_up_analysis(RunData& run, std::string_view spectrum_file, std::ostream& warnings) {
  const ParameterRecord& par = run.par;
  check_spectrum(run.spectrum, spectrum_file, warnings);
  const auto xd = std::span<const float>(run.spectrum.XD).first(run.spectrum.NPTS);
  const auto mu = std::span<const float>(run.spectrum.MU).first(run.spectrum.NPTS);

  const ParameterCheck check = check_parameters(par);
  run.KSCALE = check.KSCALE;
  warn_energies_on_k_scale(run, xd, spectrum_file, warnings);
  const int filled =
      run.KSCALE ? resample_from_k(xd, mu, run.MUK) : resample_from_energy(xd, mu, run.MUK);
  run.KGRID = k_grid();
  run.NK = kGridPoints;

  run.KMIN = check.KMIN;
  run.KMAX = check.KMAX;
  run.N0 = check.N0;
  run.NTOP = check.NTOP;
  run.NR = check.NR;
  if (check.too_few_points)
    throw RunError("Error: the analysis range " + value("X1", par.X1) + " to " +
                   value("X2", par.X2) + " holds fewer than 3 points of the k grid (step " +
                   "0.0625 1/A); X2 must lie at least three grid steps above X1");
  check_range_holds_data(run, xd, spectrum_file);
  run.beyond_data = std::max(0, run.NTOP - std::max(run.N0, filled + 1));
  warn_beyond_data(run, xd, filled, spectrum_file, warnings);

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

  check_window(par, check);
  run.WIN = check.WIN;
  if (check.unbounded_power)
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

}  // namespace chiextract::detail
