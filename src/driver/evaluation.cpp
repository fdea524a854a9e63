#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "driver/search.hpp"
#include "driver/stages.hpp"
#include "fourier/fft.hpp"
#include "fourier/measures.hpp"
#include "fourier/window.hpp"
#include "io/format.hpp"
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

void check_fit(const RunData& run, FitStatus status) {
  if (status != FitStatus::ok)
    throw RunError("Error: the background fit failed for S=" +
                   shortest_text(static_cast<float>(run.par.S)) + ": " + describe(status) +
                   " (is the absorption finite and of a sensible size?)");
}

// Rows 1..NR of the four columns of a COEF table.
void copy_coef(const std::array<double, kCoefSize>& from, std::array<double, kCoefSize>& to,
               int nr) {
  for (int column = 0; column < kCoefColumns; ++column)
    std::copy_n(from.begin() + column * kGridPoints, nr, to.begin() + column * kGridPoints);
}

RunData::KeptFit& next_kept(RunData& run) {
  RunData::KeptFit& kept = run.kept_fits[run.next_kept];
  run.next_kept = (run.next_kept + 1) % RunData::kKeptFits;
  return kept;
}

// fit_current_background for the search. Once the points are set a fit
// depends on S alone, so a fit of the same S (bit for bit) is taken as it
// was kept; otherwise S is fitted together with the S the search would
// raise it to next, and both are kept.
void fit_searched_background(RunData& run) {
  const double s = run.par.S;
  for (const RunData::KeptFit& kept : run.kept_fits) {
    if (kept.valid && std::memcmp(&kept.S, &s, sizeof s) == 0) {
      copy_coef(kept.COEF, run.COEF, run.NR);
      run.S32 = static_cast<float>(s);
      return;
    }
  }
  double raised = s, sbase = run.SBASE;
  int nstep = run.NSTEP;
  raise_smoothing(raised, sbase, nstep, run.J);
  RunData::KeptFit& ahead = next_kept(run);
  ahead.valid = false;
  const auto nr = static_cast<std::size_t>(run.NR);
  const auto status = fit_prepared_pair(
      std::span<const double>(run.MSD).first(nr), std::span<const double>(run.DYD).first(nr),
      {s, raised}, run.fit_start, run.BAND, run.BAND2,
      {std::span(run.COEF), std::span(ahead.COEF)});
  check_fit(run, status[0]);
  run.S32 = static_cast<float>(s);
  ahead.valid = status[1] == FitStatus::ok;
  ahead.S = raised;
  RunData::KeptFit& current = next_kept(run);
  current.valid = true;
  current.S = s;
  copy_coef(run.COEF, current.COEF, run.NR);
}

}  // namespace

void fit_current_background(RunData& run) {
  const auto nr = static_cast<std::size_t>(run.NR);
  check_fit(run, fit_prepared(std::span<const double>(run.MSD).first(nr),
                              std::span<const double>(run.DYD).first(nr), run.par.S,
                              run.fit_start, run.BAND, run.COEF));
  run.S32 = static_cast<float>(run.par.S);
}

void evaluate_transform(RunData& run, const ChiFormula& formula, RunLog& log) {
  for (int i = 0; i < run.NR; ++i) {
    const double background = run.COEF[i];
    if (formula.divides_by_background && (background == 0.0 || !std::isfinite(background)))
      throw RunError("Error: " + std::string(formula.program) + ": the background is " +
                     (background == 0.0 ? "exactly 0" : "not finite") + " at k=" +
                     shortest_text(run.KS[i]) + " 1/A, so chi cannot be divided by it");
    run.CHI[i] = static_cast<float>(formula.chi(run.MS[i], background));
  }
  const WindowFactors& window = window_factors_for(run.par.KPOWER, run.WIN, run.window);
  apply_window(window, run.N0, run.CHI, run.XR);
  std::copy_n(run.XR.begin(), kGridPoints, run.CHIKW.begin());
  for (int i = 0; i < kTransformPoints; ++i) {
    run.XR[i] = run.XR[i] * run.SQRTPI / kInverseStep;
    run.XI[i] = 0.0f;
  }
  // Only the points of the modulus are read from the transform on; the
  // input is +0 beyond the window (XR) and everywhere (XI).
  fft_head(run.NFFT, run.MFFT, kModulusPoints, window.end, run.XR, run.XI);
  modulus(run.XR, run.XI, run.F);
  run.measures = transform_measures(run.F);
  const TransformMeasures& m = run.measures;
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

void search_smoothing(RunData& run, const ChiFormula& formula, RunLog& log) {
  search_loop(
      run, log, [](RunData& r) { fit_searched_background(r); },
      [&](RunData& r) { evaluate_transform(r, formula, log); });
}

void fit_fixed_background(RunData& run, RunLog& log) {
  fit_current_background(run);
  run.B = background_roughness(run);
  record_pass(log, run);
}

}  // namespace chiextract::detail
