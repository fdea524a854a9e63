/*
 * Starts from the rows of CHIKN.DAT and, where the window runs on past them, appends points
 * computed from CHI.DAT. Each early return hands back the curve as it stands, so a run that cannot
 * be extended still has its table drawn.
 */
#include <array>
#include <cmath>

#include "figures/panel_data.hpp"
#include "fourier/window.hpp"

namespace chiextract::figures {

using detail::weight_and_window;

using chiextract::Reduction;
using chiextract::kGridStep;

WeightedCurve weighted_over_window(const Reduction& run) {
  WeightedCurve w{run.k_grid, run.chikw, std::nullopt};
  const double window_end = run.window[3];
  const std::optional<int> power = header_power(run.window_header);
  if (!(window_end > 0) || w.k.size() != w.value.size()) return w;
  if (window_end > run.kmax + kGridStep / 2) w.zeros_from = run.kmax;
  // An empty table counts as ending one step before k = 0, so the extension can begin at grid
  // point 0.
  const double last = w.k.empty() ? -kGridStep : w.k.back();
  if (!power || run.k.empty() || run.chi.size() != run.k.size() ||
      !(window_end > last + kGridStep / 2))
    return w;
  // CHI.DAT's values on their grid points, weighted and windowed as the
  // transform does it.
  std::array<float, kGridPoints> chi{};
  for (std::size_t i = 0; i < run.chi.size() && i < chi.size(); ++i) chi[i] = run.chi[i];
  const long first = std::lround(run.k[0] / kGridStep);  // the grid point of CHI.DAT's first row
  if (first < 0 || first >= kGridPoints) return w;
  std::array<float, kTransformPoints> work{};
  weight_and_window(static_cast<int>(first) + 1, *power, run.window, chi, work);  // counted from 1
  // Row i of the table is grid point i, so with 200 rows the first point added is number 200.
  for (std::size_t i = w.k.size(); i < work.size(); ++i) {
    const float k = static_cast<float>(i) * kGridStep;
    if (k > window_end + kGridStep / 2) break;
    w.k.push_back(k);
    w.value.push_back(work[i]);
  }
  return w;
}

}  // namespace chiextract::figures
