/*
 * Checks nearest_index and differentiate against tables of hand-worked inputs and results. The
 * abscissae come either from k_grid, which builds the grid in float as index times kGridStep, or
 * from short literal lists. Expected positions count from 1 while the arrays count from 0. Results
 * are compared with plain equality, which works because the inputs give values that float holds
 * without rounding.
 */
#include "grid/grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace chiextract::detail {

namespace {

std::array<float, kGridPoints> k_grid() {
  std::array<float, kGridPoints> k{};
  // Multiplying the index gives each point directly, with no sum carried along: i = 80 gives 80 *
  // 0.0625 = 5, which is point 81.
  for (int i = 0; i < kGridPoints; ++i) k[i] = static_cast<float>(i) * kGridStep;
  return k;
}

struct NearestCase {
  const char* what;
  float v;
  int expected;  // counted from 1
};

TEST(NearestIndex, OnTheKGrid) {
  const auto grid = k_grid();
  // nextafter gives the float right beside a midpoint, which pins the tie rule: 0.03125 is equally
  // far from 0 and 0.0625 and gives 1, the next float up gives 2.
  const NearestCase cases[] = {
      {"at the first point", 0.0f, 1},
      {"below the grid", -1.0f, 1},
      {"halfway between 1 and 2: ties go down", 0.03125f, 1},
      {"just above halfway", std::nextafter(0.03125f, 1.0f), 2},
      {"on point 2", 0.0625f, 2},
      {"on point 81", 5.0f, 81},
      {"halfway between 81 and 82", 5.03125f, 81},
      {"just below halfway between 319 and 320",
       std::nextafter(318.5f * 0.0625f, 0.0f), 319},
      {"on the last point", 319.0f * 0.0625f, 320},
      {"beyond the grid", 25.0f, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", v=" << c.v);
    EXPECT_EQ(nearest_index(grid, c.v), c.expected);
  }
}

TEST(NearestIndex, TwoElements) {
  const std::array<float, 2> a{1.0f, 3.0f};
  const NearestCase cases[] = {
      {"tie goes to the lower", 2.0f, 1},
      {"nearer the lower", 1.5f, 1},
      {"nearer the upper", 2.5f, 2},
      {"below both", 0.0f, 1},
      {"on the upper", 3.0f, 2},
      {"above both", 7.0f, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ", v=" << c.v);
    EXPECT_EQ(nearest_index(a, c.v), c.expected);
  }
}

struct DerivativeCase {
  const char* what;
  std::vector<float> x, y, expected;
};

// Every case below is exact in float (small integers, halves, multiples of
// the grid step), so the results are compared exactly.
TEST(Differentiate, MeanOfAdjacentSlopesOneSidedAtTheEnds) {
  // The parabola has slopes 1, 3 and 5, so the inner points get the means 2 and 4 and the ends
  // keep 1 and 5.
  const DerivativeCase cases[] = {
      {"parabola", {0, 1, 2, 3}, {0, 1, 4, 9}, {1, 2, 4, 5}},
      {"derivative of the parabola's result", {0, 1, 2, 3}, {1, 2, 4, 5}, {1, 1.5f, 1.5f, 1}},
      {"two points: the one slope at both", {1, 3}, {2, 8}, {3, 3}},
      // The mean is taken as 0.5 w1 + 0.5 w2: (w1 + w2) / 2 would overflow.
      {"steep slopes", {0, 1, 2}, {-3e38f, 0, 3e38f}, {3e38f, 3e38f, 3e38f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NaN equals nothing, itself included, so an element that differentiate left unwritten would
    // fail the comparison.
    std::vector<float> dydx(c.x.size(), std::numeric_limits<float>::quiet_NaN());
    differentiate(c.x, c.y, dydx);
    EXPECT_EQ(dydx, c.expected);
  }
}

TEST(Differentiate, StraightLineOnGridPointsHasConstantSlopeAndNoCurvature) {
  // y = 1.5 + 0.25 k over grid points 40..200: every value, difference and
  // quotient is exact in float, so D1 is exactly 0.25 and D2 exactly 0.
  const auto grid = k_grid();
  // Offset 39 is point 40 and offset 200 is one past point 200, which leaves 161 points.
  std::vector<float> ks(grid.begin() + 39, grid.begin() + 200);
  std::vector<float> ms;
  for (float k : ks) ms.push_back(1.5f + 0.25f * k);
  std::vector<float> d1(ks.size()), d2(ks.size());
  differentiate(ks, ms, d1);
  // The second derivative is the same routine run on its own first result.
  differentiate(ks, d1, d2);
  for (std::size_t i = 0; i < ks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "point " << i + 1);
    EXPECT_EQ(d1[i], 0.25f);
    EXPECT_EQ(d2[i], 0.0f);
  }
}

}  // namespace

}  // namespace chiextract::detail
