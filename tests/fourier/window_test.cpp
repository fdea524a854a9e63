#include "fourier/window.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace chiextract::detail {

namespace {

constexpr float kPi = 3.14159f;  // the taper's pi
using Window = std::array<float, 4>;

float grid_k(int index1) { return static_cast<float>(index1 - 1) * 0.0625f; }

// Runs the window over a work array full of NaN and checks that every one
// of the 2048 elements was written.
std::vector<float> run(int n0, int kpower, const Window& win, const std::vector<float>& chi) {
  std::vector<float> work(kTransformPoints, std::numeric_limits<float>::quiet_NaN());
  weight_and_window(n0, kpower, win, std::span<const float, kGridPoints>(chi),
                    std::span<float, kTransformPoints>(work));
  for (int i = 0; i < kTransformPoints; ++i)
    EXPECT_FALSE(std::isnan(work[i])) << "WORK(" << i + 1 << ") not written";
  return work;
}

enum class Branch { zero, rising, flat, falling };

// The value a branch gives at grid point I for a signal value ch and the
// weight w, the products in double as the output tables are made.
float branch_value(Branch b, int index1, const Window& win, float ch, float w) {
  const float k = grid_k(index1);
  auto c = [&](float corner, float width) {
    return std::cos(double(kPi) * (double(k) - double(corner)) / double(width));
  };
  switch (b) {
    case Branch::zero: return 0.0f;
    case Branch::rising:
      return static_cast<float>(double(ch) * (1.0 - c(win[0], win[1] - win[0])) * double(w) / 2.0);
    case Branch::flat: return static_cast<float>(double(ch) * double(w));
    case Branch::falling:
      return static_cast<float>(double(ch) * (1.0 + c(win[2], win[3] - win[2])) * double(w) / 2.0);
  }
  return 0.0f;
}

struct PointCase {
  int index;  // grid point, from 1
  Branch branch;
  double approx, tol;  // what the factor comes to
};

struct WindowCase {
  const char* what;
  Window win;
  std::vector<PointCase> points;
};

TEST(WeightAndWindow, K2WeightedTukeyAndHannWindows) {
  // chi = 1 throughout, element 1 on grid point 33 (k = 2), KPOWER = 2: the
  // output is the factor k^2 x window(k). The weight k^2 is exact here.
  constexpr int n0 = 33;
  const std::vector<float> chi(kGridPoints, 1.0f);
  const WindowCase cases[] = {
      {"FLAT = 0.5: corners 2, 5, 11, 14",
       {2, 5, 11, 14},
       {
           {33, Branch::rising, 0, 0},             // on WIN(1): (1 - cos 0) = 0
           {57, Branch::rising, 6.125, 1e-4},      // k = 3.5, half of 3.5^2
           {81, Branch::rising, 25, 1e-5},         // on WIN(2): 25 - 4e-11
           {82, Branch::flat, 5.0625 * 5.0625, 0},
           {129, Branch::flat, 64, 0},
           {177, Branch::flat, 121, 0},            // on WIN(3): flat
           {201, Branch::falling, 78.125, 1e-3},   // k = 12.5, half of 12.5^2
           {225, Branch::falling, 3.15e-10, 0.05e-10},  // on WIN(4): not 0
       }},
      {"FLAT = 0: a full Hann window, corners 2, 8, 8, 14",
       {2, 8, 8, 14},
       {
           {33, Branch::rising, 0, 0},
           {81, Branch::rising, 12.5, 1e-4},       // k = 5, a quarter in
           {129, Branch::rising, 64, 1e-5},        // the centre takes the rise
           {130, Branch::falling, 64.9865, 1e-3},  // just past the centre
           {177, Branch::falling, 60.5, 1e-3},
           {225, Branch::falling, 3.15e-10, 0.05e-10},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto work = run(n0, 2, c.win, chi);
    for (const auto& p : c.points) {
      SCOPED_TRACE(testing::Message() << "WORK(" << p.index << ")");
      const float k = grid_k(p.index);
      EXPECT_EQ(work[p.index - 1], branch_value(p.branch, p.index, c.win, 1.0f, k * k));
      EXPECT_NEAR(work[p.index - 1], p.approx, p.tol);
    }
    for (int i = 1; i < 33; ++i) EXPECT_EQ(work[i - 1], 0.0f) << "WORK(" << i << ")";
    for (int i = 226; i <= kTransformPoints; ++i) EXPECT_EQ(work[i - 1], 0.0f) << "WORK(" << i << ")";
  }
}

TEST(WeightAndWindow, WorkedExampleFactorsLieOnTheRightSideOfTheirRoundValues) {
  const std::vector<float> chi(kGridPoints, 1.0f);
  const auto work = run(33, 2, {2, 5, 11, 14}, chi);
  EXPECT_LT(work[56], 6.125f);      // 3.14159 falls short of pi: just under half
  EXPECT_GT(work[200], 78.125f);    // and just over half on the way down
  EXPECT_GT(work[224], 0.0f);
}

TEST(WeightAndWindow, BoxTakesTheFlatValueOnBothCorners) {
  // FLAT = 1: both tapers have zero width; WIN(1) = 2 lies on grid point 33
  // and takes the flat value like WIN(4) = 14 on point 225.
  const std::vector<float> chi(kGridPoints, 1.0f);
  const auto work = run(33, 2, {2, 2, 14, 14}, chi);
  for (int i = 1; i <= kTransformPoints; ++i) {
    SCOPED_TRACE(testing::Message() << "WORK(" << i << ")");
    const float k = grid_k(i);
    EXPECT_EQ(work[i - 1], i >= 33 && i <= 225 ? k * k : 0.0f);
  }
}

TEST(WeightAndWindow, ZeroPowerFlatTopIsChiItself) {
  // chi element IC on grid point IC + N0 - 1, so WORK(I) = CHI(I - N0 + 1).
  constexpr int n0 = 20;
  std::vector<float> chi(kGridPoints);
  for (int i = 0; i < kGridPoints; ++i) chi[i] = std::sin(0.37f * static_cast<float>(i)) * 0.3f;
  const Window win{2, 5, 11, 14};
  const auto work = run(n0, 0, win, chi);
  for (int i = 82; i <= 177; ++i)  // k in (5, 11]
    EXPECT_EQ(work[i - 1], chi[i - n0]) << "WORK(" << i << ")";
  // In the tapers the same element of chi is taken.
  for (int i : {40, 57, 80, 190, 224}) {
    const Branch b = i < 82 ? Branch::rising : Branch::falling;
    EXPECT_EQ(work[i - 1], branch_value(b, i, win, chi[i - n0], 1.0f)) << "WORK(" << i << ")";
  }
}

struct OutsideCase {
  const char* what;
  int n0;
  Window win;
  int first_stored, last_stored;  // grid points that hold chi elements 1 and 320
  int flat_probe;                 // a flat-top point with a stored chi
};

TEST(WeightAndWindow, ChiCountsAsZeroOutsideItsStoredElements) {
  const std::vector<float> chi(kGridPoints, 1.0f);
  const OutsideCase cases[] = {
      {"window starts below chi element 1", 100, {2, 5, 11, 14}, 100, 419, 129},
      {"window runs past chi element 320", 1, {2, 10, 25, 30}, 1, 320, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto work = run(c.n0, 0, c.win, chi);
    for (int i = 1; i <= kTransformPoints; ++i) {
      if (i < c.first_stored || i > c.last_stored) {
        EXPECT_EQ(work[i - 1], 0.0f) << "WORK(" << i << ")";
      }
    }
    EXPECT_EQ(work[c.flat_probe - 1], 1.0f);
  }
}

struct PowiCase {
  double x;
  int m;
};

TEST(Powi, BitForBitTheRuntimesIntegerPower) {
  const PowiCase cases[] = {
      {3.5, 2},  {127.9375, 9}, {1.7, 31},  {0.1, 13}, {2.0, -3},
      {0.0625, -1}, {0.0, 0},   {0.0, 3},   {-1.5, 5}, {1.0000001, INT_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "^" << c.m);
    volatile int m = c.m;  // not a constant: the compiler calls __powidf2
    const double expected = __builtin_powi(c.x, m);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(powi(c.x, c.m)), std::bit_cast<std::uint64_t>(expected));
  }
}

}  // namespace

}  // namespace chiextract::detail
