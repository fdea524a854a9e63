#include <algorithm>
#include <cmath>
#include <ostream>
#include <span>
#include <string>

#include "driver/parameter_check.hpp"
#include "driver/stages.hpp"
#include "grid/grid.hpp"
#include "grid/resample.hpp"
#include "io/fields.hpp"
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

std::string grid_end_text() {
  return "the k grid's end (k = " + shortest_text(grid_end_k()) + " 1/A, " +
         fixed_text(grid_end_energy(), 0) + " eV above the edge)";
}

// Energy limits that all lie beyond the grid's end are no energies above
// the edge but absolute ones (X1 = 9010, X2 = 10100 for a Cu K edge):
// refused, naming them as they must be given.
void check_absolute_limits(const ParameterRecord& par, const AnalysisSetUp& setup,
                           std::span<const float> xd, std::string_view file) {
  if (setup.KSCALE || !(par.X1 > grid_end_energy())) return;
  const auto [low, high] = std::minmax_element(xd.begin(), xd.end());
  const std::string data = "the abscissae of " + std::string(file) + " run from " +
                           shortest_text(*low) + " to " + shortest_text(*high);
  std::string relative = value("X1", par.X1) + "-E0 and " + value("X2", par.X2) + "-E0";
  if (par.XX[0] > grid_end_energy())
    relative += ", " + value("XX1", par.XX[0]) + "-E0 and " + value("XX2", par.XX[1]) + "-E0";
  throw RunError("Error: the analysis range " + value("X1", par.X1) + " to " + value("X2", par.X2) +
                 " lies beyond " + grid_end_text() +
                 ": the limits look like absolute energies, while they are energies above the edge "
                 "(E - E0); " +
                 (*high > par.X1 ? data + ", absolute energies too: chiextract-prep writes E - E0, and "
                                 : data + " eV above the edge: ") +
                 "give " + relative + " (E0 the edge energy in eV)");
}

// An analysis range past the grid's end ends at the grid's end.
void warn_past_grid(const ParameterRecord& par, const AnalysisSetUp& setup, std::ostream& warnings) {
  if (!(setup.KMAX > grid_end_k())) return;
  warnings << "Warning: PARFILE gives " << value("X2", par.X2);
  if (!setup.KSCALE) warnings << " eV (k = " << shortest_text(setup.KMAX) << " 1/A)";
  warnings << ", beyond " << grid_end_text() << ": the analysis stops at the grid's end\n";
}

// Abscissae above 25 on the k scale are no wave numbers (the grid ends below
// 20 1/A): most likely energies in eV run with k limits.
void warn_energies_on_k_scale(const ParameterRecord& par, const AnalysisSetUp& setup,
                              std::span<const float> xd, std::string_view file,
                              std::ostream& warnings) {
  const float top = *std::max_element(xd.begin(), xd.end());
  if (!setup.KSCALE || !(top > kScaleLimit)) return;
  warnings << "Warning: file " << file << ": " << value("X2", par.X2)
           << " (at most 25) puts the run on the k scale, but the abscissae reach "
           << shortest_text(top)
           << ", beyond any k of the grid (it ends at 19.94 1/A): they look like energies in eV; "
              "for energies give X1, X2, XX1 and XX2 in eV (X2 above 25)\n";
}

// Refuses a range that holds fewer than kFewestPointsInRange spectrum
// points, naming the range, where the data lie and the likely cause.
void check_range_holds_data(const ParameterRecord& par, const AnalysisSetUp& setup,
                            std::span<const float> xd, std::string_view file) {
  const auto inside = std::count_if(xd.begin(), xd.end(),
                                    [&](float x) { return x >= par.X1 && x <= par.X2; });
  if (inside >= kFewestPointsInRange) return;
  const auto [low, high] = std::minmax_element(xd.begin(), xd.end());
  std::string cause;
  if (!setup.KSCALE && !(*high > kScaleLimit))
    cause = "the abscissae look like energies in keV (or k in 1/A), while X2 above 25 puts "
            "the limits in eV; give the energies in eV above the edge";
  else if (!setup.KSCALE && *low > par.X2)
    cause = "the abscissae all lie above X2: they look like absolute energies; give them "
            "in eV above the edge (E - E0)";
  else if (setup.KSCALE && *high > kScaleLimit)
    cause = "the abscissae look like energies in eV, while X2 at most 25 puts the limits on "
            "the k scale; give X1, X2, XX1 and XX2 in eV";
  else
    cause = "the range lies beyond the data; choose X1 and X2 within them";
  throw RunError("Error: spectrum file " + std::string(file) + ": the analysis range " +
                 value("X1", par.X1) + " to " + value("X2", par.X2) + " (" +
                 unit_of(setup.KSCALE) + ") holds " + std::to_string(inside) + " of its " +
                 std::to_string(xd.size()) + " points, whose abscissae run from " +
                 shortest_text(*low) + " to " + shortest_text(*high) + " (the data end at " +
                 shortest_text(xd.back()) + "): " + cause);
}

// The analysis points from grid point `filled` on have no data: the
// resampling left them 0 and the fit runs over those zeros.
void warn_beyond_data(const ParameterRecord& par, const AnalysisSetUp& setup,
                      std::span<const float> xd, int filled, std::string_view file,
                      std::ostream& warnings) {
  if (setup.beyond_data == 0) return;
  const int first = std::max(setup.N0, filled + 1);  // grid index from 1
  const float end = xd.back();
  warnings << "Warning: file " << file << ": " << setup.beyond_data << " of the " << setup.NR
           << " analysis points (k = " << shortest_text(setup.KGRID[first - 1]) << " to "
           << shortest_text(setup.KGRID[setup.NTOP - 2])
           << " 1/A) lie beyond the data, which end at ";
  if (setup.KSCALE)
    warnings << "k = " << shortest_text(end) << " 1/A";
  else
    warnings << shortest_text(end) << " eV (k = " << shortest_text(energy_to_k(std::max(end, 0.0f)))
             << " 1/A)";
  warnings << "; the absorption there is taken as 0 and fitted as it stands (lower "
           << value("X2", par.X2) << " to within the data)\n";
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

void set_up_analysis(const ParameterRecord& par, const SpectrumRecord& spectrum,
                     std::string_view spectrum_file, std::ostream& warnings,
                     AnalysisSetUp& setup) {
  check_spectrum(spectrum, spectrum_file, warnings);
  const auto xd = std::span<const float>(spectrum.XD).first(spectrum.NPTS);
  const auto mu = std::span<const float>(spectrum.MU).first(spectrum.NPTS);

  const ParameterCheck check = check_parameters(par);
  setup.KSCALE = check.KSCALE;
  warn_energies_on_k_scale(par, setup, xd, spectrum_file, warnings);
  const int filled =
      setup.KSCALE ? resample_from_k(xd, mu, setup.MUK)
                   : resample_from_energy(xd, mu, setup.MUK);
  setup.KGRID = k_grid();

  setup.KMIN = check.KMIN;
  setup.KMAX = check.KMAX;
  setup.N0 = check.N0;
  setup.NTOP = check.NTOP;
  setup.NR = check.NR;
  if (check.too_few_points) check_absolute_limits(par, setup, xd, spectrum_file);
  if (check.too_few_points)
    throw RunError("Error: the analysis range " + value("X1", par.X1) + " to " +
                   value("X2", par.X2) + " holds fewer than 3 points of the k grid (step " +
                   "0.0625 1/A); X2 must lie at least three grid steps above X1");
  check_range_holds_data(par, setup, xd, spectrum_file);
  warn_past_grid(par, setup, warnings);
  setup.beyond_data = std::max(0, setup.NTOP - std::max(setup.N0, filled + 1));
  warn_beyond_data(par, setup, xd, filled, spectrum_file, warnings);

  // Grid indices N0 .. NTOP, the last one kept beyond the NR analysis points.
  const int nr = setup.NR;
  for (int i = setup.N0; i <= setup.NTOP; ++i) {
    setup.KS[i - setup.N0] = setup.KGRID[i - 1];
    setup.MS[i - setup.N0] = setup.MUK[i - 1];
  }
  const auto ks = std::span<const float>(setup.KS).first(nr);
  differentiate(ks, std::span<const float>(setup.MS).first(nr), std::span(setup.D1).first(nr));
  differentiate(ks, std::span<const float>(setup.D1).first(nr), std::span(setup.D2).first(nr));
  float d = 0.0f;
  for (int i = 0; i < nr; ++i) d += std::fabs(setup.D2[i]);
  setup.D = d;
  setup.DLIM = setup.D * kRoughnessFraction;
  setup.DK = (setup.KS[nr - 1] - setup.KS[0]) / static_cast<float>(nr - 1);

  // Uncertainty of each point: a Gaussian fall-off in k / k(NR), so the fit
  // follows the high-k end more closely.
  for (int i = 0; i < nr - 1; ++i) {
    const float fac = setup.DK / (setup.KS[i + 1] - setup.KS[i]);
    const float q = setup.KS[i] / setup.KS[nr - 1];
    setup.DY[i] = fac * std::exp(-(kUncertaintyFalloff * (q * q)));
  }
  setup.DY[nr - 1] = setup.DY[nr - 2];

  check_window(par, check);
  setup.WIN = check.WIN;
  if (check.unbounded_power)
    throw RunError("Error: KPOWER=" + std::to_string(par.KPOWER) +
                   " is negative and the window starts at " + value("k", setup.WIN[0]) +
                   " 1/A, where k^KPOWER is unbounded; let the window start above k = 0");

  for (int i = 0; i < nr; ++i) {
    setup.KSD[i] = setup.KS[i];
    setup.MSD[i] = setup.MS[i];
    setup.DYD[i] = setup.DY[i];
  }
}

}  // namespace chiextract::detail
