/*
 * Judges each finite E0 against the median of the rows nearest to it in a list of finite rows
 * only, so a refused row between them takes no place in the window.
 */
#include "results/e0_jump.hpp"

#include <algorithm>
#include <cmath>

namespace chiextract::results {

std::vector<bool> e0_jumps(std::span<const float> e0) {
  std::vector<std::size_t> rows;  // those with an E0
  for (std::size_t i = 0; i < e0.size(); ++i)
    if (std::isfinite(e0[i])) rows.push_back(i);
  std::vector<bool> out(e0.size(), false);
  const std::size_t n = rows.size();
  if (n < kE0FewestNeighbours + 1) return out;
  const std::size_t wanted = std::min(kE0Neighbours, n - 1);
  std::vector<double> near;
  for (std::size_t j = 0; j < n; ++j) {
    // The window of wanted + 1 rows about j, moved inside the series.
    std::size_t from = j >= wanted / 2 ? j - wanted / 2 : 0;
    // With n = 20 and wanted = 10, j = 18 gives 13, pulled back to 9, so the window ends at row
    // 19, the last.
    from = std::min(from, n - 1 - wanted);
    near.clear();
    for (std::size_t m = from; m <= from + wanted; ++m)
      if (m != j) near.push_back(e0[rows[m]]);
    std::sort(near.begin(), near.end());
    const std::size_t h = near.size() / 2;
    const double median = near.size() % 2 == 1 ? near[h] : (near[h - 1] + near[h]) / 2.0;
    out[rows[j]] = std::fabs(static_cast<double>(e0[rows[j]]) - median) > kE0JumpLimit;
  }
  return out;
}

}  // namespace chiextract::results
