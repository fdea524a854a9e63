#pragma once
// The rows of a series whose E0 departs from their neighbours'. Where a
// series mixes two phases, the largest derivative of mu can jump from one
// feature of the edge to another between neighbouring spectra; chi(k), HM
// and the edge step then step with it, though nothing else changed.
#include <cstddef>
#include <span>
#include <vector>

namespace chiextract::results {

inline constexpr double kE0JumpLimit = 1.0;       // eV from the neighbours' median
inline constexpr std::size_t kE0Neighbours = 10;  // the rows it is judged against
inline constexpr std::size_t kE0FewestNeighbours = 4;  // fewer: the median is not the many's

// For each row, whether its E0 lies more than kE0JumpLimit from the median
// of the E0s of its kE0Neighbours nearest rows (as many before it as after
// it, more on one side near the ends of the series). Rows without an E0
// (NaN: refused) are passed over, neither judged nor neighbours; a series
// of fewer than kE0FewestNeighbours + 1 rows with an E0 has no jump.
std::vector<bool> e0_jumps(std::span<const float> e0);

}  // namespace chiextract::results
