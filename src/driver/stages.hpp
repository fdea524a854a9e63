#pragma once
// The stages of a run, each working on the run's storage.
#include <iosfwd>
#include <string_view>

#include "driver/chi_formula.hpp"
#include "driver/run_data.hpp"
#include "io/output_files.hpp"

namespace chiextract::detail {

// Checks the spectrum (enough points, the first pair, the order of the
// abscissae, with a warning on `warnings`) and prepares everything fixed for
// the run: grid, analysis points, roughness limit, uncertainties, window
// corners, the fit's double copies and what every fit of them shares.
// Throws RunError on input it refuses.
void set_up_analysis(RunData& run, std::string_view spectrum_file, std::ostream& warnings);

// Fits the background for run.par.S, from the fit's start prepared by the
// set-up, and takes the float copy of S. Throws RunError when the fit fails.
void fit_current_background(RunData& run);

// The rest of one evaluation after the fit: chi, weighting and window,
// scaling, transform, modulus, measures (added to the last pass's record),
// and the measures line in the log. XR and XI hold the transform's first
// kModulusPoints points; what they hold beyond is unspecified.
void evaluate_transform(RunData& run, const ChiFormula& formula, RunLog& log);

// The smoothing search from S = 0.000001, logging every pass.
void search_smoothing(RunData& run, const ChiFormula& formula, RunLog& log);

// The fit of a fixed S: the background, its roughness and the pass's record.
void fit_fixed_background(RunData& run, RunLog& log);

}  // namespace chiextract::detail
