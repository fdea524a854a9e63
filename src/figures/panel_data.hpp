#pragma once
// What each panel of a run's figure shows, gathered from the run and the
// spectrum it read: the one routine that chiextract-plot's figure and
// chiextract-tune's page both draw from, so that the two cannot differ.
// No drawing here, and no cairo: the tune page is built without it.
#include <optional>
#include <string>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace chiextract::figures {

// The weighted, windowed chi(k) the panel draws: CHIKN.DAT's rows (NR
// grid points from k = 0, which may end well before the window does) and,
// on to the window's end, k^KPOWER x window x chi(k) made from CHI.DAT as
// the transform makes it (0 outside the analysis range). KPOWER is the one
// the tables' header prints; without it only CHIKN.DAT's rows are given.
struct WeightedCurve {
  std::vector<float> k, value;
  std::optional<double> zeros_from;  // the analysis range's end, when the window runs on past it
};
WeightedCurve weighted_over_window(const chiextract::Reduction& run);

// The transform's measures of the last fit that reached it, with the R
// each is taken over: HR's and HN's spans, HM's and the R of the row it
// was taken from (none when the table does not reach the peak's range).
struct MeasureMarks {
  float HR = 0, HM = 0, HN = 0;
  double hr_from = 0, hr_to = 0, hm_from = 0, hm_to = 0, hn_from = 0, hn_to = 0;
  std::optional<double> hm_at;
};

// Every panel's data:
//   (a) the spectrum's points at x >= 0 against k (k = 0.51239 sqrt(E) on
//       the energy scale); the background is BGR.DAT's, run.k and
//       run.background;
//   (c) the weighted curve over the window, and the window's weight at
//       every point of the k grid;
//   (d) the measures, when a fit reached the transform;
//   (e), (f) S, B and 0.02*D per fit, numbered from 1.
struct Curves {
  std::vector<float> spectrum_k, spectrum_mu;
  WeightedCurve weighted;
  std::vector<float> window_k, window;
  std::optional<MeasureMarks> measures;
  std::vector<float> pass_number, pass_S, pass_B, pass_DLIM;
};
Curves gather(const chiextract::Reduction& run, const chiextract::Spectrum* spectrum);

// The last pass that reached the transform (the last measures line), or
// null.
const chiextract::Pass* last_measures(const chiextract::Reduction& run);

// k^KPOWER as the window header gives it ("PWR = 2"); empty if it does not
// (a power the field cannot hold is printed as an asterisk).
std::optional<int> header_power(const std::string& header);

}  // namespace chiextract::figures
