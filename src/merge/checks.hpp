#pragma once
// What a merge says of its scans before averaging them: edges too far
// apart for repeats, scans that are not repeats of one measurement, and a
// common range that cuts a scan's k range short. Each returns the text of a
// refusal or warning (without "Error: " or "Warning: "), naming the scans
// and the figures; nothing when all is well.
#include <optional>
#include <string>
#include <vector>

#include "merge/repeats.hpp"

namespace chiextract::beamline {

inline constexpr double kRangeCutK = 0.5;  // 1/A of a scan's k range the common range may cut

// One scan of a merge as the messages name it.
struct MergeScan {
  std::string name;   // "feo_rt1.xdi", or "scans.dat scan 2" for a file of several
  double e0 = 0;      // its E0, eV, calibrated scale
  double last = 0;    // its last energy, eV, calibrated scale
};

// The scans whose E0 lies more than kRepeatE0Apart from the first's.
std::optional<std::string> edges_apart(const std::vector<MergeScan>& scans);

// The pairs pair_differences() found apart, largest difference first.
std::optional<std::string> not_repeats(const std::vector<MergeScan>& scans,
                                       const std::vector<PairDifference>& pairs);

// One warning per scan whose k range (from its E0 to its last energy) the
// common range (to `common_last` eV, with the merge's E0 `e0`) cuts by more
// than kRangeCutK.
std::vector<std::string> range_cuts(const std::vector<MergeScan>& scans, double e0, double common_last);

}  // namespace chiextract::beamline
