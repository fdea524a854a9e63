#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "driver/search.hpp"
#include "driver/stages.hpp"
#include "fourier/fft.hpp"
#include "fourier/measures.hpp"
#include "simd/simd_path.hpp"
#include "fourier/window.hpp"
#include "io/fields.hpp"
#include "io/lines.hpp"
#include "io/run_error.hpp"
#include "spline/fit_background.hpp"

namespace chiextract::detail {

namespace {

// The transform is scaled by sqrt(pi)/16: the sum over k taken as an
// integral (times the step 0.0625 = 1/16), and sqrt(pi) the programs' own
// normalisation. Both factors as the programs apply them, in this order.
constexpr float kInverseStep = 1.0f / kGridStep;
static_assert(kInverseStep == 16.0f);

const char* describe(FitStatus status) {
  switch (status) {
    case FitStatus::ok: return "no failure";
    case FitStatus::zero_interval: return "two analysis points have the same k";
    case FitStatus::zero_pivot: return "the spline system has a zero pivot";
    case FitStatus::nan_residual: return "the residual sum is not a number";
    case FitStatus::nan_parameter: return "the spline parameter is not a number";
    case FitStatus::too_many_steps: return "the spline parameter did not settle";
  }
  return "unknown failure";
}

void check_fit(double s, FitStatus status) {
  if (status != FitStatus::ok)
    throw RunError("Error: the background fit failed for S=" +
                   shortest_text(static_cast<float>(s)) + ": " + describe(status) +
                   " (is the absorption finite and of a sensible size?)");
}

// The fit kept in `kept` as fit.COEF: its solution's rows 1..NR, made
// into the spline's table, or into its background (column 1) alone.
void use_kept(const AnalysisSetUp& setup, const FitWork::KeptFit& kept, bool whole_table,
              FitWork& fit) {
  const auto nr = static_cast<std::size_t>(setup.NR);
  const auto y = std::span<const double>(setup.MSD).first(nr);
  const auto dy = std::span<const double>(setup.DYD).first(nr);
  std::copy_n(kept.solution.begin(), nr, fit.COEF.begin());
  if (!whole_table) return make_background(kept.P, y, dy, fit.COEF);
  std::copy_n(kept.solution.begin() + kGridPoints, nr, fit.COEF.begin() + 2 * kGridPoints);
  make_coefficients(kept.P, y, dy, table_column(fit.BAND, 4), fit.COEF);
}

// background_roughness of each valid fit of a joint solve, from its
// solution: column 3 of its table would be 6 P u (u is the solution's
// column 2), and each sum runs over i as background_roughness's; the
// lanes' sums are taken side by side.
void kept_roughness(std::span<FitWork::KeptFit* const> slots, int nr) {
  std::array<double, kMaxLanes> six_p{};
  std::array<float, kMaxLanes> b{};
  std::array<const double*, kMaxLanes> u{};
  int lanes = 0;
  for (FitWork::KeptFit* slot : slots)
    if (slot->valid) {
      six_p[lanes] = 6.0 * slot->P;
      u[lanes++] = slot->solution.data() + kGridPoints;
    }
  for (int i = 0; i < nr; ++i)
    for (int k = 0; k < lanes; ++k) b[k] += std::fabs(six_p[k] * u[k][i]);
  int k = 0;
  for (FitWork::KeptFit* slot : slots)
    if (slot->valid) slot->B = b[k++];
}

// The kept fit of the search's S. Once the points are set a fit depends
// on S alone, so a fit of the same S (bit for bit) is taken as it was
// kept; otherwise S is fitted together with the S values the search would
// raise it to next, one a lane of the joint solves, and all are kept,
// unconverted and with their roughness, in the next slots of the ring.
const FitWork::KeptFit& searched_fit(const AnalysisSetUp& setup, const SearchState& search,
                                     FitWork& fit) {
  const double s = search.S;
  for (const FitWork::KeptFit& kept : fit.kept_fits)
    if (kept.valid && std::memcmp(&kept.S, &s, sizeof s) == 0) return kept;
  const SimdPath path = simd_path();
  const int lanes = solve_lanes(path);
  std::array<double, kMaxLanes> smoothing{};
  std::array<double*, kMaxLanes> solution{};
  std::array<double, kMaxLanes> p{};
  std::array<FitStatus, kMaxLanes> status{};
  std::array<FitWork::KeptFit*, kMaxLanes> slot{};
  double raised = s, sbase = search.SBASE;
  int nstep = search.NSTEP;
  for (int k = 0; k < lanes; ++k) {
    if (k > 0) raise_smoothing(raised, sbase, nstep, search.J);
    slot[k] = &fit.kept_fits[fit.next_kept];
    fit.next_kept = (fit.next_kept + 1) % FitWork::kKeptFits;
    slot[k]->valid = false;
    slot[k]->S = smoothing[k] = raised;
    solution[k] = slot[k]->solution.data();
  }
  const auto nr = static_cast<std::size_t>(setup.NR);
  fit_prepared_lanes(path, std::span<const double>(setup.DYD).first(nr),
                     std::span<const double>(smoothing).first(lanes), fit.fit_start, fit.BAND,
                     fit.lanes, std::span<double* const>(solution).first(lanes),
                     std::span(p).first(lanes), std::span(status).first(lanes));
  check_fit(s, status[0]);
  for (int k = 0; k < lanes; ++k) {
    slot[k]->valid = status[k] == FitStatus::ok;
    slot[k]->P = p[k];
  }
  kept_roughness(std::span<FitWork::KeptFit* const>(slot).first(lanes), setup.NR);
  return *slot[0];
}

}  // namespace

void prepare_fits(const AnalysisSetUp& setup, FitWork& fit) {
  const auto nr = static_cast<std::size_t>(setup.NR);
  prepare_fit(std::span<const double>(setup.KSD).first(nr),
              std::span<const double>(setup.MSD).first(nr),
              std::span<const double>(setup.DYD).first(nr), fit.BAND, fit.fit_start);
  for (FitWork::KeptFit& kept : fit.kept_fits) kept.valid = false;
}

void fit_current_background(const AnalysisSetUp& setup, double s, FitWork& fit) {
  const auto nr = static_cast<std::size_t>(setup.NR);
  check_fit(s, fit_prepared(std::span<const double>(setup.MSD).first(nr),
                            std::span<const double>(setup.DYD).first(nr), s, fit.fit_start,
                            fit.BAND, fit.COEF));
}

float background_roughness(const std::array<double, kCoefSize>& coef, int nr) {
  float b = 0.0f;
  for (int i = 0; i < nr; ++i) b += std::fabs(coef[kGridPoints * 2 + i]);
  return b;
}

void evaluate_transform(const AnalysisSetUp& setup, int kpower, const ChiFormula& formula,
                        const std::array<double, kCoefSize>& coef, TransformWork& transform,
                        RunLog& log) {
  TransformWork& t = transform;
  for (int i = 0; i < setup.NR; ++i) {
    const double background = coef[i];
    if (formula.divides_by_background && (background == 0.0 || !std::isfinite(background)))
      throw RunError("Error: " + std::string(formula.program) + ": the background is " +
                     (background == 0.0 ? "exactly 0" : "not finite") + " at k=" +
                     shortest_text(setup.KS[i]) + " 1/A, so chi cannot be divided by it");
    t.CHI[i] = static_cast<float>(formula.chi(setup.MS[i], background));
  }
  // The signal from k = 0 up to the window's end, and to the grid's end
  // for CHIKW: +0 beyond, where the transform takes it as +0 unread, as
  // every imaginary part of its real input (XI is not written here).
  const WindowFactors& window = window_factors_for(kpower, setup.WIN, t.window);
  const int support = window.end;
  apply_window(window, setup.N0, t.CHI, std::span<float>(t.XR).first(std::max(support, kGridPoints)));
  std::copy_n(t.XR.begin(), kGridPoints, t.CHIKW.begin());
  for (int i = 0; i < support; ++i) t.XR[i] = t.XR[i] * AnalysisSetUp::SQRTPI / kInverseStep;
  // Only the points of the modulus are read from the transform on.
  fft_head(AnalysisSetUp::NFFT, AnalysisSetUp::MFFT, kModulusPoints, support, t.XR, t.XI);
  modulus(t.XR, t.XI, t.F);
  t.measures = transform_measures(t.F);
  const TransformMeasures& m = t.measures;
  if (!log.passes.empty()) {
    chiextract::Pass& pass = log.passes.back();
    pass.transformed = true;
    pass.HR = m.HR;
    pass.HM = m.HM;
    pass.HN = m.HN;
    pass.HMLIM = m.HMLIM;
    pass.HRDIF = m.HRDIF;
  }
  log_line(log, measures_line(m.HR, m.HM, m.HN, m.HMLIM, m.HRDIF));
  log_line(log, "");
}

void search_smoothing(const AnalysisSetUp& setup, int kpower, const ChiFormula& formula,
                      SearchState& search, FitWork& fit, TransformWork& transform, RunLog& log) {
  // A pass too rough for the transform needs only the fit's roughness, a
  // transformed one only its background; the last pass's whole table is
  // what the search leaves in COEF.
  const FitWork::KeptFit* current = nullptr;
  search_loop(
      setup.DLIM, search, log,
      [&](const SearchState& s) {
        current = &searched_fit(setup, s, fit);
        return current->B;
      },
      [&](const SearchState&) {
        use_kept(setup, *current, false, fit);
        evaluate_transform(setup, kpower, formula, fit.COEF, transform, log);
        return transform.measures;
      });
  use_kept(setup, *current, true, fit);
}

void fit_fixed_background(const AnalysisSetUp& setup, double s, SearchState& search,
                          FitWork& fit, RunLog& log) {
  search.S = s;
  search.S32 = static_cast<float>(s);
  fit_current_background(setup, s, fit);
  search.B = background_roughness(fit.COEF, setup.NR);
  record_pass(log, search, setup.DLIM);
}

}  // namespace chiextract::detail
