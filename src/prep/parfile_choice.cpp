#include "prep/parfile_choice.hpp"

#include <algorithm>
#include <cmath>

#include "prep/binning.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;

namespace {

// Figures with 0, 1 and 2 decimals, as the reasons show them.
std::string f0(double v) { return fixed_text(v, 0); }
std::string f1(double v) { return fixed_text(v, 1); }
std::string f2(double v) { return fixed_text(v, 2); }

}  // namespace

ParfileChoice choose_parfile(std::span<const double> x) {
  ParfileChoice out;
  const double end = x.empty() ? 0.0 : x.back();
  const double k_end = k_of_energy(end);
  out.X1 = static_cast<float>(kRangeStart);
  out.range_reasons.push_back("X1 = " + f0(kRangeStart) + " eV: the analysis starts " + f0(kRangeStart) +
                              " eV above the edge, past the near-edge structure");
  const bool capped = k_end - kEndMarginK > kGridEndK;
  const double k2 = capped ? kGridEndK : std::max(0.0, k_end - kEndMarginK);
  out.X2 = static_cast<float>(std::floor(energy_of_k(k2)));
  if (capped)
    out.range_reasons.push_back("X2 = " + f0(out.X2) + " eV (k = " + f2(k_of_energy(out.X2)) +
                          " 1/A): the end of the programs' k grid (19.9375 1/A); the data run on to " +
                          f1(end) + " eV (k = " + f2(k_end) + " 1/A)");
  else
    out.range_reasons.push_back("X2 = " + f0(out.X2) + " eV (k = " + f2(k_of_energy(out.X2)) + " 1/A): " +
                          f1(kEndMarginK) + " 1/A below the end of the data, " + f1(end) + " eV (k = " +
                          f2(k_end) + " 1/A)");
  out.XX1 = static_cast<float>(kRangeStart + kWindowInset);
  out.XX2 = static_cast<float>(
      std::floor(energy_of_k(std::max(0.0, k_of_energy(out.X2) - kEndMarginK))));
  if (out.XX2 > out.XX1) {
    out.range_reasons.push_back("XX1 = " + f0(out.XX1) + ", XX2 = " + f0(out.XX2) + " eV: the window " +
                          f0(kWindowInset) + " eV inside the start of the range and " + f1(kEndMarginK) +
                          " 1/A inside its end");
  } else {
    out.XX1 = out.X1;
    out.XX2 = out.X2;
    out.range_reasons.push_back("XX1 = " + f0(out.XX1) + ", XX2 = " + f0(out.XX2) +
                          " eV: the window is the range itself, too short for the usual insets");
  }
  out.FLAT = kFlat;
  out.KPOWER = kKPower;
  out.S = 0;
  out.fixed_reason = "FLAT = 0.5 (half the window flat), KPOWER = 2 (chi weighted by k^2), "
                     "S = 0 (the smoothing is searched)";
  return out;
}

}  // namespace chiextract::beamline
