// The window factor alone, for tools that tabulate chi(k) beside the
// weight the transform gave it.
#include <algorithm>

#include "chiextract/chiextract.hpp"
#include "fourier/window.hpp"

namespace chiextract {

using detail::weight_and_window;

std::array<float, kGridPoints> window_weights(const std::array<float, 4>& window) {
  // A signal of ones from grid index 0 (n0 = 1) with k^0: what the routine
  // writes is then the window itself, rounded to float as the run's is.
  std::array<float, kGridPoints> ones;
  ones.fill(1.0f);
  std::array<float, kTransformPoints> work{};
  weight_and_window(1, 0, window, ones, work);
  std::array<float, kGridPoints> weights{};
  std::copy_n(work.begin(), kGridPoints, weights.begin());
  return weights;
}

}  // namespace chiextract
