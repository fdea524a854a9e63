#include <algorithm>
#include <cmath>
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

namespace {

constexpr float kInverseStep = 16.0f;  // 1 / 0.0625: the k step of the transform sum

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

}  // namespace

void fit_current_background(RunData& run) {
  const auto nr = static_cast<std::size_t>(run.NR);
  const FitStatus status =
      fit_prepared(std::span<const double>(run.MSD).first(nr),
                   std::span<const double>(run.DYD).first(nr), run.par.S, run.fit_start,
                   run.BAND, run.COEF);
  if (status != FitStatus::ok)
    throw RunError("Error: the background fit failed for S=" +
                   shortest_text(static_cast<float>(run.par.S)) + ": " + describe(status) +
                   " (is the absorption finite and of a sensible size?)");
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
  apply_window(window_factors_for(run.par.KPOWER, run.WIN, run.window), run.N0, run.CHI, run.XR);
  std::copy_n(run.XR.begin(), kSignalPoints, run.CHIKW.begin());
  for (int i = 0; i < kTransformPoints; ++i) {
    run.XR[i] = run.XR[i] * run.SQRTPI / kInverseStep;
    run.XI[i] = 0.0f;
  }
  fft(run.NFFT, run.MFFT, run.XR, run.XI);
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
      run, log, [](RunData& r) { fit_current_background(r); },
      [&](RunData& r) { evaluate_transform(r, formula, log); });
}

void fit_fixed_background(RunData& run, RunLog& log) {
  fit_current_background(run);
  run.B = background_roughness(run);
  record_pass(log, run);
}
