#pragma once
// The smoothing search as a loop over passes, with the fit and the rest of
// the evaluation passed in, so the decisions can be driven by tests.
#include <cmath>
#include <string>

#include "driver/run_data.hpp"
#include "driver/smoothing.hpp"
#include "io/format.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

inline constexpr double kSearchStart = 0.000001;
// Far beyond any real search (tens of passes); only stops a search that
// would otherwise never settle.
inline constexpr int kMaxSearchPasses = 100000;

// The roughness of the last fit: the magnitudes of its second derivative at
// the analysis points, each double added into the float sum (rounded per
// step).
inline float background_roughness(const RunData& run) {
  float b = 0.0f;
  for (int i = 0; i < run.NR; ++i) b += std::fabs(run.COEF[kGridPoints * 2 + i]);
  return b;
}

// A record of the pass just fitted; the evaluation adds its measures.
inline void record_pass(RunLog& log, const RunData& run) {
  chiextract::Pass pass;
  pass.L = run.L;
  pass.J = run.J;
  pass.S = run.S32;
  pass.B = run.B;
  pass.DLIM = run.DLIM;
  log.passes.push_back(pass);
}

// Walks S decade by decade from 0.000001. Each pass: fit(run) fits the
// background for run.par.S (and takes S32); B is the roughness of the fit;
// the search line is logged; a rough fit raises S; otherwise
// evaluate(run) transforms it and measures it, and S is raised while the
// low-distance excess stays below 5 % of the main peak, else stepped back
// into the next decade. Ends after decade 6 or on the eleventh pass with
// B == 0; throws RunError when kMaxSearchPasses passes do not settle.
template <class Fit, class Evaluate>
void search_loop(RunData& run, RunLog& log, Fit&& fit, Evaluate&& evaluate) {
  run.par.S = run.SBASE = kSearchStart;
  run.J = 1;
  run.NSTEP = 0;
  for (;;) {
    fit(run);
    ++run.L;
    run.B = background_roughness(run);
    if (run.B == 0.0f) ++run.NZERO;
    record_pass(log, run);
    log_line(log, search_line(run.L, run.J, run.S32, run.B, run.DLIM));
    if (run.B > run.DLIM) {
      raise_smoothing(run.par.S, run.SBASE, run.NSTEP, run.J);
    } else {
      evaluate(run);
      if (run.measures.HMLIM > run.measures.HRDIF) {
        raise_smoothing(run.par.S, run.SBASE, run.NSTEP, run.J);
      } else {
        step_back_smoothing(run.par.S, run.SBASE, run.NSTEP, run.J);
        run.NSTEP = 0;
        ++run.J;
        run.SBASE = run.par.S;
      }
    }
    if (run.J == 7 || run.NZERO > 10) return;
    if (run.L >= kMaxSearchPasses)
      throw RunError("Error: the smoothing search did not settle within " +
                     std::to_string(kMaxSearchPasses) + " passes; last S = " +
                     shortest_text(run.S32));
  }
}

}  // namespace chiextract::detail
