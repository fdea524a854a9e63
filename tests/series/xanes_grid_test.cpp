// The XANES grid of a series and each spectrum put on it: the first
// spectrum's energies (thinned when too many), values between a
// spectrum's own points by linear interpolation, NaN outside them.
#include "series/xanes_grid.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace batch = chiextract::batch;

namespace {

using testing::HasSubstr;

// One call of on_grid: energy and y are the spectrum's own points and must be of equal length, and
// want holds one float for each entry of grid.
struct OnGridCase {
  const char* what;
  std::vector<double> energy, y, grid;
  std::vector<float> want;  // NaN: none
};

TEST(XanesGrid, ValuesBetweenPointsAndNoneOutside) {
  const float nan = NAN;
  // Worked by hand: grid energy 3 lies halfway between the points (2, 20) and (4, 40), so it gets
  // 20 + 0.5 * 20 = 30. The two end energies count as inside, as 2 and 3 do in the third case.
  const OnGridCase cases[] = {
      {"on the points themselves", {1, 2, 3}, {10, 20, 40}, {1, 2, 3}, {10, 20, 40}},
      {"between points", {1, 2, 4}, {10, 20, 40}, {1.5, 3, 3.5}, {15, 30, 35}},
      {"outside on both sides", {2, 3}, {1, 2}, {1, 2, 2.5, 3, 4}, {nan, 1, 1.5, 2, nan}},
      {"a spectrum of no points", {}, {}, {1, 2}, {nan, nan}},
      {"an empty grid", {1, 2}, {3, 4}, {}, {}},
  };
  for (const OnGridCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> got = batch::on_grid(c.energy, c.y, c.grid);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN never compares equal, not even to itself, so an expected gap needs its own test.
      if (std::isnan(c.want[i]))
        EXPECT_TRUE(std::isnan(got[i])) << i;
      else
        EXPECT_FLOAT_EQ(got[i], c.want[i]) << i;
    }
  }
}

TEST(XanesGrid, TheFirstSpectrumsEnergiesThinnedOnlyBeyondTheLimit) {
  for (const std::size_t points : {std::size_t{10}, batch::kMaxXanesPoints, batch::kMaxXanesPoints + 1,
                                   3 * batch::kMaxXanesPoints + 7}) {
    SCOPED_TRACE(points);
    std::vector<double> energy(points);
    for (std::size_t i = 0; i < points; ++i) energy[i] = 8000.0 + 0.25 * static_cast<double>(i);
    const batch::XanesGrid g = batch::xanes_grid(energy, 3, "cu_3");
    // Rounded up, so that the limit itself still gives 1 while one point more gives 2. Rounding
    // down would keep every point there and exceed the limit.
    const std::size_t every = (points + batch::kMaxXanesPoints - 1) / batch::kMaxXanesPoints;
    ASSERT_LE(g.energy.size(), batch::kMaxXanesPoints);
    // Points 0, every, 2 * every and so on are kept, hence this count is rounded up too.
    ASSERT_EQ(g.energy.size(), (points + every - 1) / every);
    for (std::size_t i = 0; i < g.energy.size(); ++i) EXPECT_EQ(g.energy[i], energy[i * every]);
    EXPECT_THAT(g.how, HasSubstr("row 3 (cu_3)"));
    if (every > 1) {
      EXPECT_THAT(g.how, HasSubstr("one of every " + std::to_string(every)));
    }
  }
}

}  // namespace
