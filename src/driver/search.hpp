#pragma once
// The smoothing search as a loop over passes, with the fit and the rest of
// the evaluation passed in, so the decisions can be driven by tests.
#include <string>
#include <utility>

#include "driver/run_data.hpp"
#include "driver/smoothing.hpp"
#include "io/fields.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

inline constexpr double kSearchStart = 0.000001;
// Far beyond any real search (tens of passes); only stops a search that
// would otherwise never settle.
inline constexpr int kMaxSearchPasses = 100000;

// A record of the pass just fitted; the evaluation adds its measures.
inline void record_pass(RunLog& log, const SearchState& search, float dlim) {
  chiextract::Pass pass;
  pass.L = search.L;
  pass.J = search.J;
  pass.S = search.S32;
  pass.B = search.B;
  pass.DLIM = dlim;
  log.passes.push_back(pass);
}

// Walks S decade by decade from 0.000001, counting fits from 0. Each pass:
// fit(search) fits the background for search.S and returns its roughness
// B; the search line is logged; a fit rougher than dlim raises S;
// otherwise evaluate(search) transforms it and returns its measures, and S
// is raised while the low-distance excess stays below 5 % of the main
// peak, else stepped back into the next decade. Ends after decade 6 or on
// the eleventh pass with B == 0; throws RunError when kMaxSearchPasses
// passes do not settle.
template <class Fit, class Evaluate>
void search_loop(float dlim, SearchState& search, RunLog& log, Fit&& fit, Evaluate&& evaluate) {
  search.S = search.SBASE = kSearchStart;
  search.J = 1;
  search.NSTEP = 0;
  search.L = 0;
  search.NZERO = 0;
  for (;;) {
    search.S32 = static_cast<float>(search.S);
    search.B = fit(std::as_const(search));
    ++search.L;
    if (search.B == 0.0f) ++search.NZERO;
    record_pass(log, search, dlim);
    log_line(log, search_line(search.L, search.J, search.S32, search.B, dlim));
    if (search.B > dlim) {
      raise_smoothing(search.S, search.SBASE, search.NSTEP, search.J);
    } else {
      const TransformMeasures m = evaluate(std::as_const(search));
      if (m.HMLIM > m.HRDIF) {
        raise_smoothing(search.S, search.SBASE, search.NSTEP, search.J);
      } else {
        step_back_smoothing(search.S, search.SBASE, search.NSTEP, search.J);
        search.NSTEP = 0;
        ++search.J;
        search.SBASE = search.S;
      }
    }
    if (search.J == 7 || search.NZERO > 10) return;
    if (search.L >= kMaxSearchPasses)
      throw RunError("Error: the smoothing search did not settle within " +
                     std::to_string(kMaxSearchPasses) + " passes; last S = " +
                     shortest_text(search.S32));
  }
}

}  // namespace chiextract::detail
