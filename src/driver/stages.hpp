#pragma once
// The stages of a run, each taking the parts of the run's storage it reads
// (const) and those it writes.
#include <iosfwd>
#include <string_view>

#include "driver/chi_formula.hpp"
#include "driver/run_data.hpp"
#include "io/output_files.hpp"

namespace chiextract::detail {

// Checks the spectrum (enough points, the first pair, the order of the
// abscissae, with a warning on `warnings`) and builds the analysis set-up:
// grid, analysis points, roughness limit, uncertainties, window corners and
// the fit's double copies. Throws RunError on input it refuses.
void set_up_analysis(const ParameterRecord& par, const SpectrumRecord& spectrum,
                     std::string_view spectrum_file, std::ostream& warnings,
                     AnalysisSetUp& setup);

// What every fit of the set-up's points shares: fit.fit_start and BAND
// columns 4..7, with no fit kept yet.
void prepare_fits(const AnalysisSetUp& setup, FitWork& fit);

// Fits the background for S = s from the prepared fit into fit.COEF.
// Throws RunError when the fit fails.
void fit_current_background(const AnalysisSetUp& setup, double s, FitWork& fit);

// The roughness B of the fit in coef: the magnitudes of its second
// derivative at the nr analysis points, each double added into the float
// sum (rounded per step).
float background_roughness(const std::array<double, kCoefSize>& coef, int nr);

// The rest of one evaluation after the fit in coef: chi, weighting and
// window, scaling, transform, modulus, measures (added to the last pass's
// record), and the measures line in the log. XR and XI hold the
// transform's first kModulusPoints points; what they hold beyond is
// unspecified.
void evaluate_transform(const AnalysisSetUp& setup, int kpower, const ChiFormula& formula,
                        const std::array<double, kCoefSize>& coef, TransformWork& transform,
                        RunLog& log);

// The smoothing search from S = 0.000001, logging every pass; the last
// fit ends in fit.COEF and its transform in `transform`.
void search_smoothing(const AnalysisSetUp& setup, int kpower, const ChiFormula& formula,
                      SearchState& search, FitWork& fit, TransformWork& transform, RunLog& log);

// The fit of a fixed S: the background, its roughness and the pass's record.
void fit_fixed_background(const AnalysisSetUp& setup, double s, SearchState& search,
                          FitWork& fit, RunLog& log);

}  // namespace chiextract::detail
