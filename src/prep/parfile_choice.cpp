/*
 * Chooses the analysis range and window for a spectrum, lets a range chosen by the file's owner
 * replace them, and checks the values that result. Margins at the upper end are taken in k and
 * converted back to energy, while the inset at the lower end is in eV. Each choice is stored with
 * a sentence giving its reason, so values and reasons have to change together. The first two
 * functions accept data too short for a useful range; refusing is left to check_parfile_values().
 */
#include "prep/parfile_choice.hpp"

#include <algorithm>
#include <cmath>

#include "driver/parameter_check.hpp"
#include "grid/grid.hpp"
#include "io/fields.hpp"
#include "io/records.hpp"
#include "prep/binning.hpp"
#include "readers/numbers.hpp"

namespace chiextract::beamline {

using detail::check_parameters;
using detail::fixed_text;
using detail::ParameterCheck;
using detail::run_parameters;

namespace {

// Figures with 0, 1 and 2 decimals, as the reasons show them.
std::string f0(double v) { return fixed_text(v, 0); }
std::string f1(double v) { return fixed_text(v, 1); }
std::string f2(double v) { return fixed_text(v, 2); }

}  // namespace

// Works from the end of the data inwards: the last abscissa gives k_end, that gives X2, and X2
// gives XX2. Empty input counts as data ending at 0 eV.
ParfileChoice choose_parfile(std::span<const double> x) {
  ParfileChoice out;
  const double end = x.empty() ? 0.0 : x.back();
  const double k_end = k_of_energy(end);
  out.X1 = static_cast<float>(kRangeStart);
  out.range_reasons.push_back("X1 = " + f0(kRangeStart) + " eV: the analysis starts " + f0(kRangeStart) +
                              " eV above the edge, past the near-edge structure");
  // The margin is taken off before the comparison, so data ending less than kEndMarginK beyond the
  // grid still get the ordinary margin. Data ending at k = 15 give 15 - 0.3 = 14.7.
  const bool capped = k_end - kEndMarginK > kGridEndK;
  const double k2 = capped ? kGridEndK : std::max(0.0, k_end - kEndMarginK);
  // Rounding down keeps X2 from passing the limit just found. The reasons below compute k again
  // from the rounded X2, so the k shown belongs to the value written.
  out.X2 = static_cast<float>(std::floor(energy_of_k(k2)));
  if (capped)
    out.range_reasons.push_back("X2 = " + f0(out.X2) + " eV (k = " + f2(k_of_energy(out.X2)) +
                          " 1/A): the end of the programs' k grid (19.9375 1/A); the data run on to " +
                          f1(end) + " eV (k = " + f2(k_end) + " 1/A)");
  else
    out.range_reasons.push_back("X2 = " + f0(out.X2) + " eV (k = " + f2(k_of_energy(out.X2)) + " 1/A): " +
                          f1(kEndMarginK) + " 1/A below the end of the data, " + f1(end) + " eV (k = " +
                          f2(k_end) + " 1/A)");
  // With the constants as they stand, 30 + 20 = 50 eV.
  out.XX1 = static_cast<float>(kRangeStart + kWindowInset);
  out.XX2 = static_cast<float>(
      std::floor(energy_of_k(std::max(0.0, k_of_energy(out.X2) - kEndMarginK))));
  // A window needs a width above zero. If X2 is 60 eV, the margin in k brings XX2 below 60, and
  // should it reach 50 or less the range itself serves as the window.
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
  // The figures in this sentence are written out by hand, so a change to kFlat or kKPower must be
  // made here as well.
  out.fixed_reason = "FLAT = 0.5 (half the window flat), KPOWER = 2 (chi weighted by k^2), "
                     "S = 0 (the smoothing is searched)";
  return out;
}

// Works on p in place and returns early without touching p or range_reasons when the range is
// empty. chosen_end has to be the X2 found from the data, since it serves as the upper bound for
// the owner's range.
void take_owner_range(const std::array<double, 2>& k, float chosen_end, const std::string& where, Parameters& p,
                      std::vector<std::string>& range_reasons) {
  // A k of zero or below becomes 0 eV; squaring alone would turn a negative k into a positive
  // energy.
  const auto energy_of = [](double kk) { return kk > 0 ? std::round((kk / kKPerSqrtEVDouble) * (kk / kKPerSqrtEVDouble)) : 0.0; };
  const double from = energy_of(k[0]);
  double to = energy_of(k[1]);
  // Written as a negation so that a NaN limit also counts as an empty range. The test is on the
  // rounded energies, so two close k values that round to the same eV are empty too.
  if (!(to > from)) return;  // an empty range chosen: the data's own stays
  std::string reason = "X1 X2 = " + number_text(from) + " " + number_text(to) + " eV: fft_kmin " +
                       number_text(k[0]) + " and fft_kmax " + number_text(k[1]) + " 1/A as chosen in " +
                       where;
  // The cut follows the reason's opening text, which therefore quotes the owner's range as
  // converted, with the shorter end added after it.
  if (to > chosen_end) {
    to = chosen_end;
    reason += ", X2 cut to " + number_text(to) + " eV where the data end";
  }
  p.X1 = static_cast<float>(from);
  p.X2 = static_cast<float>(to);
  const double window_from = from + kWindowInset;
  const double end_k = kKPerSqrtEVDouble * std::sqrt(to) - kEndMarginK;
  // When the margin takes k below zero, 0 stands for the end, which fails the comparison below and
  // makes the window the whole range.
  const double window_to = end_k > 0 ? std::floor((end_k / kKPerSqrtEVDouble) * (end_k / kKPerSqrtEVDouble)) : 0.0;
  if (window_to > window_from) {
    p.XX1 = static_cast<float>(window_from);
    p.XX2 = static_cast<float>(window_to);
  } else {
    p.XX1 = p.X1;
    p.XX2 = p.X2;
  }
  // The reasons of the range and window chosen from the data give way.
  range_reasons = {reason + "; the window " + number_text(p.XX1) + " to " + number_text(p.XX2) +
                          " eV inside it as for a range chosen here"};
}

// Refusals throw at the first problem, so the order of the tests decides which message appears,
// and warnings are added only once all refusals are passed. For limits given as absolute energies,
// the lower one alone is tested, and the message subtracts e0 to show the values meant: 7142 and
// 7712 with E0 = 7112 become 30 and 600.
void check_parfile_values(const Parameters& p, const PrepOptions& options, double e0, double last,
                          const std::string& file, std::vector<std::string>& warnings) {
  const auto refuse = [&](const std::string& detail) { throw Refusal("Error: file " + file + ": " + detail); };
  const auto warn = [&](const std::string& line) { warnings.push_back("Warning: " + line); };
  // The programs read every value as a finite 32-bit real.
  const std::pair<const char*, double> given[] = {{"X1", p.X1},     {"X2", p.X2},     {"XX1", p.XX1},
                                                  {"XX2", p.XX2},   {"FLAT", p.FLAT}, {"S", p.S}};
  // The cast comes before the test so that a number finite as a double but too large for 32 bits,
  // such as 1e39, is refused.
  for (const auto& [name, value] : given)
    if (!std::isfinite(static_cast<float>(value)))
      refuse(std::string(name) + "=" + number_text(value) +
             " is not a finite 32-bit number, which the programs cannot read");
  const std::string values = "X1=" + number_text(p.X1) + ", X2=" + number_text(p.X2);
  // Exactly 25 is refused as well. This must come before the run's checks, whose messages speak of
  // the limits as eV.
  if (!(p.X2 > kScaleLimit))
    refuse("the analysis range " + values + " ends at or below 25: the programs would read the "
           "limits as k (1/A), but the spectrum is on the energy scale; the range must end above 25 eV");
  // Limits beyond the grid's end given as absolute energies.
  for (const auto& [option, limits] : {std::pair{"--range", options.range}, std::pair{"--window", options.window}})
    if (limits && (*limits)[0] > detail::grid_end_energy())
      refuse(std::string(option) + " " + number_text((*limits)[0]) + " " + number_text((*limits)[1]) +
             ": the limits look like absolute energies, beyond the programs' k grid (it ends " +
             fixed_text(detail::grid_end_energy(), 0) + " eV above the edge); they are eV above the edge: " + option +
             " " + fixed_text((*limits)[0] - e0, 0) + " " + fixed_text((*limits)[1] - e0, 0) +
             " for E0 = " + fixed_text(e0, 2) + " eV");
  // The run's own checks, the range on the energy scale from here on.
  const ParameterCheck check = check_parameters(run_parameters(p));
  if (check.negative_limit != nullptr)
    refuse("the limits X1=" + number_text(p.X1) + ", XX1=" + number_text(p.XX1) + ", XX2=" +
           number_text(p.XX2) + " must lie at or above the edge (0 eV)");
  // Three steps are 3 x 0.0625 = 0.1875 1/A. The message gives the range in both eV and k because
  // the limit applies in k.
  if (check.too_few_points)
    refuse("the analysis range " + values + " eV (k " + fixed_text(check.KMIN, 3) + " to " +
           fixed_text(check.KMAX, 3) + " 1/A) is shorter than 3 steps of the programs' k grid (0.0625 1/A); the data end " +
           fixed_text(last, 1) + " eV above E0");
  if (check.window_out_of_order)
    refuse("the window XX1=" + number_text(p.XX1) + " to XX2=" + number_text(p.XX2) + " is out of order");
  if (check.flat_outside)
    refuse("FLAT=" + number_text(p.FLAT) + " lies outside 0 to 1");
  // A negative power of k grows without bound as k goes to 0, so the weight has no value at such a
  // window's start.
  if (check.unbounded_power)
    refuse("KPOWER=" + std::to_string(p.KPOWER) + " is negative and the window starts at k = 0");
  if (p.X2 > last)
    warn("the analysis range ends at X2=" + number_text(p.X2) + " eV, beyond the last point (" +
         fixed_text(last, 1) + " eV): the programs take the spectrum as 0 there");
  // Either side alone is enough for the warning, and the window is left as given.
  if (p.XX1 < p.X1 || p.XX2 > p.X2)
    warn("the window " + number_text(p.XX1) + " to " + number_text(p.XX2) +
         " eV reaches outside the analysis range " + number_text(p.X1) + " to " + number_text(p.X2) +
         " eV, where chi(k) counts as 0");
}

}  // namespace chiextract::beamline
