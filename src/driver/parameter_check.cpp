/*
 * Converts PARFILE's limits to k, grid indices and window corners, recording each refusal as a
 * flag and never stopping early, so callers choose when to throw.
 */
#include "driver/parameter_check.hpp"

#include "grid/grid.hpp"

namespace chiextract::detail {

ParameterCheck check_parameters(const ParameterRecord& par) {
  ParameterCheck c;
  // Negated so that a NaN X2 counts as the k scale.
  c.KSCALE = !(par.X2 > kScaleLimit);
  const auto k_of = [&](float v) { return c.KSCALE ? v : energy_to_k(v); };
  const std::array<float, kGridPoints> grid = k_grid();
  c.KMIN = k_of(par.X1);
  c.KMAX = k_of(par.X2);
  c.N0 = nearest_index(grid, c.KMIN);
  c.NTOP = nearest_index(grid, c.KMAX);
  c.NR = c.NTOP - c.N0;
  c.too_few_points = c.NR < kFewestRangePoints;

  // X2 exceeds 25 here, so it cannot be negative.
  if (!c.KSCALE) {
    const char* names[] = {"X1", "XX1", "XX2"};
    const float values[] = {par.X1, par.XX[0], par.XX[1]};
    for (int i = 0; i < 3 && c.negative_limit == nullptr; ++i) {
      if (values[i] < 0.0f) {
        c.negative_limit = names[i];
        c.negative_value = values[i];
      }
    }
  }
  c.window_out_of_order = par.XX[0] > par.XX[1];
  // A NaN FLAT fails both comparisons and is flagged too.
  c.flat_outside = !(par.FLAT >= 0.0f && par.FLAT <= 1.0f);

  c.WIN[0] = k_of(par.XX[0]);
  c.WIN[3] = k_of(par.XX[1]);
  const float width = c.WIN[3] - c.WIN[0];
  // Corners 2 and 12 with FLAT 0.5 give taper 2.5: flat from 4.5 to 9.5.
  const float taper = (width - width * par.FLAT) / 2.0f;
  c.WIN[1] = c.WIN[0] + taper;
  c.WIN[2] = c.WIN[3] - taper;
  c.unbounded_power = par.KPOWER < 0 && c.WIN[0] <= 0.0f;
  return c;
}

}  // namespace chiextract::detail
