/*
 * Derives default PARFILE values from the energies above the edge, in eV, of a prepared spectrum,
 * and gives a sentence of reason for them. The range comes first, because the window is inset from
 * it; the end of both is worked out in k and turned back to whole eV. Only the last element of the
 * input is read, so it must be the largest. Nothing is refused here: a short scan still gets
 * values, which the caller has to check.
 */
#include "beamline/parfile_choice.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "beamline/binning.hpp"

namespace chiextract::beamline {

namespace {

// The pattern may use at most five conversions, all for doubles; arguments it does not name are
// ignored, and text past 255 characters is cut.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0,
                   double e = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, a, b, c, d, e);
  return buf;
}

}  // namespace

ParfileChoice choose_parfile(std::span<const double> x) {
  ParfileChoice out;
  const double end = x.empty() ? 0.0 : x.back();
  const double k_end = k_of_energy(end);
  out.X1 = static_cast<float>(kRangeStart);
  out.reasons.push_back(format("X1 = %.0f eV: the analysis starts %.0f eV above the edge, past the "
                               "near-edge structure",
                               kRangeStart, kRangeStart));
  const bool capped = k_end - kEndMarginK > kGridEndK;
  const double k2 = capped ? kGridEndK : std::max(0.0, k_end - kEndMarginK);
  // Rounding down keeps X2 from passing k2, and so the data or the grid.
  out.X2 = static_cast<float>(std::floor(energy_of_k(k2)));
  if (capped)
    out.reasons.push_back(format("X2 = %.0f eV (k = %.2f 1/A): the end of the programs' k grid "
                                 "(19.9375 1/A); the data run on to %.1f eV (k = %.2f 1/A)",
                                 out.X2, k_of_energy(out.X2), end, k_end));
  else
    out.reasons.push_back(format("X2 = %.0f eV (k = %.2f 1/A): %.1f 1/A below the end of the data, "
                                 "%.1f eV (k = %.2f 1/A)",
                                 out.X2, k_of_energy(out.X2), kEndMarginK, end, k_end));
  out.XX1 = static_cast<float>(kRangeStart + kWindowInset);
  out.XX2 = static_cast<float>(
      std::floor(energy_of_k(std::max(0.0, k_of_energy(out.X2) - kEndMarginK))));
  // On a short range the two insets can meet or cross, which would leave no window.
  if (out.XX2 > out.XX1) {
    out.reasons.push_back(format("XX1 = %.0f, XX2 = %.0f eV: the window %.0f eV inside the start of "
                                 "the range and %.1f 1/A inside its end",
                                 out.XX1, out.XX2, kWindowInset, kEndMarginK));
  } else {
    out.XX1 = out.X1;
    out.XX2 = out.X2;
    out.reasons.push_back(format("XX1 = %.0f, XX2 = %.0f eV: the window is the range itself, too short "
                                 "for the usual insets",
                                 out.XX1, out.XX2));
  }
  out.FLAT = kFlat;
  out.KPOWER = kKPower;
  out.S = 0;
  out.reasons.push_back("FLAT = 0.5 (half the window flat), KPOWER = 2 (chi weighted by k^2), "
                        "S = 0 (the smoothing is searched)");
  return out;
}

}  // namespace chiextract::beamline
