/*
 * Turns the figures of a merge's scans into the text of refusals and warnings; it computes no
 * spectra and throws nothing itself. The edge check measures E0 against the first scan, the repeat
 * check filters and ranks pair differences computed elsewhere, and the range check compares k
 * ranges. Pairs refer to scans by index, so they must come from the same scans in the same order
 * as the list passed in.
 */
#include "merge/checks.hpp"

#include <algorithm>
#include <cmath>

#include "prep/binning.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

constexpr std::size_t kPairsNamed = 4;  // the largest differences a refusal lists

// An energy at or below the edge gives k = 0, since the square root of a negative number would put
// NaN into the comparisons.
double k_of(double above) { return above > 0 ? kKPerSqrtEVDouble * std::sqrt(above) : 0.0; }

}  // namespace

std::optional<std::string> edges_apart(const std::vector<MergeScan>& scans) {
  std::string list;
  for (std::size_t j = 1; j < scans.size(); ++j) {
    const double apart = scans[j].e0 - scans.front().e0;
    // Written as a negated test so that a NaN difference is passed over as well; a scan exactly at
    // the limit still counts as a repeat.
    if (!(std::fabs(apart) > kRepeatE0Apart)) continue;
    list += (list.empty() ? "" : "; ") + scans[j].name + " has E0 = " + fixed_text(scans[j].e0, 2) +
            " eV, " + fixed_text(std::fabs(apart), 2) + " eV " + (apart > 0 ? "above" : "below") + " it";
  }
  // Also the way out for an empty list of scans or a single one: the loop never runs, so front()
  // is not touched.
  if (list.empty()) return std::nullopt;
  return "the scans are not repeats of one measurement: " + scans.front().name + " has E0 = " +
         fixed_text(scans.front().e0, 2) + " eV; " + list + " (repeats lie within " +
         fixed_text(kRepeatE0Apart, 0) + " eV). Prepare them apart (without --merge); repeats measured on shifted energies are "
         "calibrated with --ref or --align; --force merges them anyway";
}

std::optional<std::string> not_repeats(const std::vector<MergeScan>& scans,
                                       const std::vector<PairDifference>& pairs) {
  std::vector<PairDifference> apart;
  for (const PairDifference& p : pairs)
    if (p.apart) apart.push_back(p);
  if (apart.empty()) return std::nullopt;
  // Stable, so pairs with equal differences keep the order in which they came in.
  std::stable_sort(apart.begin(), apart.end(),
                   [](const PairDifference& x, const PairDifference& y) { return x.difference > y.difference; });
  std::string list;
  for (std::size_t i = 0; i < apart.size() && i < kPairsNamed; ++i) {
    const PairDifference& p = apart[i];
    list += (list.empty() ? "" : "; ") + scans[p.a].name + " and " + scans[p.b].name + " differ by " +
            general_text(p.difference, 3) + " edge steps, " + fixed_text(p.difference / p.noise, 0) +
            " times their noise (" + general_text(p.noise, 3) + ")";
  }
  // With six pairs apart the four largest are spelled out and the text ends in "and 2 pair(s)
  // more".
  if (apart.size() > kPairsNamed) list += "; and " + std::to_string(apart.size() - kPairsNamed) + " pair(s) more";
  return "the scans are not repeats of one measurement: " + list + ". Compared above E0 + " +
         fixed_text(kRepeatFrom, 0) + " eV after a running median over " +
         std::to_string(2 * kRepeatSmoothing + 1) + " points, less an offset, a slope, a scale and an "
         "energy offset; repeats differ by less than " + fixed_text(kRepeatNoiseFactor, 0) +
         " times their noise or " + general_text(kRepeatLimit, 3) + " edge steps. Prepare them apart "
         "(without --merge); --force merges them anyway";
}

std::vector<std::string> range_cuts(const std::vector<MergeScan>& scans, double e0, double common_last) {
  std::vector<std::string> out;
  const double common_k = k_of(common_last - e0);
  for (const MergeScan& s : scans) {
    // The scan's k counts from its own E0, the common end from the merge's, so slightly different
    // edges shift the two a little. A scan reaching k = 14.0 against a common 13.2 loses 0.8 and
    // is reported; against 13.6 it loses 0.4 and is not.
    const double own_k = k_of(s.last - s.e0);
    if (!(own_k - common_k > kRangeCutK)) continue;
    out.push_back("the merge's common energies end at " + fixed_text(common_last, 1) + " eV (k = " +
                  fixed_text(common_k, 2) + " 1/A): " + s.name + " reaches " + fixed_text(s.last, 1) +
                  " eV (k = " + fixed_text(own_k, 2) + " 1/A), so its data from k = " + fixed_text(common_k, 2) +
                  " to " + fixed_text(own_k, 2) + " 1/A are left out; merge scans of one range, or "
                  "prepare the longer scan apart");
  }
  return out;
}

}  // namespace chiextract::beamline
