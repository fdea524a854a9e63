#include "grid/resample.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <cmath>
#include <limits>
#include <vector>

namespace chiextract::detail {

namespace {

constexpr float kEnergyFactor = 3.8103f;  // eV A^2: E = 3.8103 k^2

using Grid = std::array<float, kGridPoints>;

Grid nan_filled() {
  Grid g;
  g.fill(std::numeric_limits<float>::quiet_NaN());
  return g;
}

float grid_k(int index1) { return static_cast<float>(index1 - 1) * kGridStep; }

// The energy a grid point is sought at, as a float: the square first.
float grid_energy(int index1) {
  const float k = grid_k(index1);
  return (k * k) * kEnergyFactor;
}

TEST(ResampleFromK, LineThroughOriginOnIntegerAbscissae) {
  // XD = 1..10, MU = 2 XD. Every target is a multiple of 1/16, so every
  // product and quotient is exact: MUK(I) = 2 k exactly while k < 10,
  // extrapolated below k = 1 (MUK(1) = 0). From k = 10 = XD(N) on: 0.
  std::vector<float> xd, mu;
  for (int i = 1; i <= 10; ++i) {
    xd.push_back(static_cast<float>(i));
    mu.push_back(2.0f * static_cast<float>(i));
  }
  auto muk = nan_filled();
  resample_from_k(xd, mu, muk);
  for (int i = 1; i <= kGridPoints; ++i) {
    SCOPED_TRACE(testing::Message() << "MUK(" << i << ")");
    EXPECT_EQ(muk[i - 1], i <= 160 ? 2.0f * grid_k(i) : 0.0f);
  }
  EXPECT_EQ(muk[0], 0.0f);
  EXPECT_EQ(muk[16], 2.0f);
  EXPECT_EQ(muk[144], 18.0f);
  EXPECT_EQ(muk[159], 2.0f * 159.0f * 0.0625f);
  EXPECT_EQ(muk[160], 0.0f);
}

TEST(ResampleFromK, RepeatedAbscissaIsNeverPairedWithItself) {
  // XD(2) = XD(3) = 1 with different MU: k = 1 takes the pair (1, 2) and
  // gives MU(2); just above 1 the pair (3, 4) starts from MU(3). All values
  // are multiples of 1/16 and 10: exact.
  const std::vector<float> xd{0, 1, 1, 2, 3}, mu{0, 10, 20, 30, 40};
  auto muk = nan_filled();
  resample_from_k(xd, mu, muk);
  for (int i = 1; i <= kGridPoints; ++i) {
    SCOPED_TRACE(testing::Message() << "MUK(" << i << ")");
    const float k = grid_k(i);
    const float expected = k <= 1.0f ? 10.0f * k : k < 3.0f ? 20.0f + 10.0f * (k - 1.0f) : 0.0f;
    EXPECT_EQ(muk[i - 1], expected);
  }
}

TEST(Resample, TargetIsTheGridAbscissaInFloat) {
  // One segment from 0 to a power of two with MU = XD: MUK = (XD(2) t) / XD(2)
  // = t exactly, so the result shows the target itself: (k k) x 3.8103f
  // with the square rounded first, or k.
  const std::vector<float> energy{0, 2048};
  auto muk = nan_filled();
  resample_from_energy(energy, energy, muk);
  for (int i = 1; i <= kGridPoints; ++i)
    EXPECT_EQ(muk[i - 1], grid_energy(i)) << "MUK(" << i << ")";

  const std::vector<float> k{0, 32};
  resample_from_k(k, k, muk);
  for (int i = 1; i <= kGridPoints; ++i) EXPECT_EQ(muk[i - 1], grid_k(i)) << "MUK(" << i << ")";
}

struct EnergyPointCase {
  int index;     // grid point, from 1
  int pair;      // the spectrum point p (from 1) whose interval holds the target
  float approx;  // what the value means
};

TEST(ResampleFromEnergy, IdentityOnTenEvSteps) {
  // XD = MU = 0, 10, ..., 1000 eV. The result is the target energy, up to
  // the float rounding of the interpolation, which is fixed to the bit: the
  // value must be the interpolation between points p and p+1 in float.
  std::vector<float> xd, mu;
  for (int i = 0; i <= 100; ++i) {
    xd.push_back(10.0f * static_cast<float>(i));
    mu.push_back(xd.back());
  }
  auto muk = nan_filled();
  resample_from_energy(xd, mu, muk);

  const EnergyPointCase cases[] = {
      {1, 1, 0.0f},              // k = 0 on the first abscissa
      {17, 1, 3.8103f},          // k = 1
      {161, 39, 381.03f},        // k = 10: between 380 and 390 eV
      {260, 100, 998.43f},       // k = 259/16, the last target below 1000 eV
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MUK(" << c.index << ")");
    const float t = grid_energy(c.index);
    const float x0 = xd[c.pair - 1], x1 = xd[c.pair];
    const float delta = x1 - x0;
    const float expected = (mu[c.pair - 1] * (x1 - t)) / delta + (mu[c.pair] * (t - x0)) / delta;
    EXPECT_EQ(muk[c.index - 1], expected);
    EXPECT_NEAR(muk[c.index - 1], c.approx, 0.01f);
  }
  EXPECT_EQ(muk[0], 0.0f);
  EXPECT_NEAR(muk[160], 3.8103 * 100.0, 381.03 * 1e-6);

  // Every filled point reproduces its target energy; a handful of float
  // roundings on values up to 1000 eV stay well inside 1e-6 relative.
  for (int i = 1; i <= 260; ++i) {
    SCOPED_TRACE(testing::Message() << "MUK(" << i << ")");
    const float t = grid_energy(i);
    EXPECT_NEAR(muk[i - 1], t, 1e-6f * t);
  }
  for (int i = 261; i <= kGridPoints; ++i) {
    SCOPED_TRACE(testing::Message() << "MUK(" << i << ")");
    EXPECT_EQ(muk[i - 1], 0.0f);
  }
}

struct LineCase {
  const char* what;
  bool energy;
  std::vector<float> xd;
  double a, b;  // MU = a + b XD
  int filled;   // grid points filled (from 1); the rest are 0
};

TEST(Resample, StraightLineIsReproducedAtEveryFilledPoint) {
  const LineCase cases[] = {
      {"k scale, uneven steps, extrapolated below 0.3, stops on k = 11",
       false, {0.3f, 0.7f, 1.6f, 2.0f, 3.15f, 4.4f, 6.0f, 7.5f, 9.0f, 11.0f}, 0.5, 1.25, 176},
      {"energy scale with pre-edge points: k = 0 between -2 and 8 eV",
       true, {-40, -15, -2, 8, 30, 75, 160, 320, 600, 900}, 2.0, -0.001, 246},
      {"energy scale beyond 1.5 keV fills all 320 points",
       true, {0, 50, 100, 200, 400, 700, 1000, 1400, 1600, 2000}, 3.0, 0.002, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> mu;
    for (float x : c.xd) mu.push_back(static_cast<float>(c.a + c.b * x));
    auto muk = nan_filled();
    if (c.energy)
      resample_from_energy(c.xd, mu, muk);
    else
      resample_from_k(c.xd, mu, muk);
    for (int i = 1; i <= kGridPoints; ++i) {
      SCOPED_TRACE(testing::Message() << "MUK(" << i << ")");
      if (i > c.filled) {
        EXPECT_EQ(muk[i - 1], 0.0f);
        continue;
      }
      const double t = c.energy ? grid_energy(i) : grid_k(i);
      const double line = c.a + c.b * t;
      // Float rounding of the inputs and of the interpolation: a few 1e-7
      // of the values involved (at most ~15 here, with extrapolation
      // factors below 2).
      EXPECT_NEAR(muk[i - 1], line, 1e-5 * (1.0 + std::fabs(line)));
    }
  }
}

}  // namespace

namespace {

// The resampling as first written: the scan restarts at the first point for
// every grid point.
Grid restarting_resample(const std::vector<float>& xd, const std::vector<float>& mu, bool energy) {
  Grid muk{};
  const std::size_t n = xd.size();
  for (int i = 0; i < kGridPoints; ++i) {
    const float k = static_cast<float>(i) * kGridStep;
    const float t = energy ? (k * k) * kEnergyFactor : k;
    if (xd[n - 1] <= t) break;
    std::size_t j = 0;
    while (xd[j] < t) ++j;
    const std::size_t p = j == 0 ? 0 : j - 1;
    const float delta = xd[p + 1] - xd[p];
    muk[i] = (mu[p] * (xd[p + 1] - t)) / delta + (mu[p + 1] * (t - xd[p])) / delta;
  }
  return muk;
}

}  // namespace

TEST(Resample, SameBitsAsTheScanFromTheFirstPointForAbscissaeInAnyOrder) {
  // Ascending spectra, spectra with stretches going backwards, repeated
  // abscissae, on both scales.
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const bool energy = trial % 2 == 0;
    const float top = energy ? 1600.0f : 21.0f;
    const int n = 2 + static_cast<int>(unit(gen) * 998.0f);
    std::vector<float> xd(n), mu(n);
    for (int j = 0; j < n; ++j) {
      xd[j] = top * (static_cast<float>(j) + 0.5f) / static_cast<float>(n) - (energy ? 30.0f : 1.0f);
      if (trial % 3 == 1) xd[j] += (unit(gen) - 0.7f) * top * 0.05f;  // out of order
      if (trial % 5 == 2 && j > 0 && unit(gen) < 0.2f) xd[j] = xd[j - 1];  // repeated
      mu[j] = 1.0f + unit(gen);
    }
    SCOPED_TRACE(testing::Message() << "trial " << trial << " n=" << n);
    Grid muk{};
    if (energy)
      resample_from_energy(xd, mu, muk);
    else
      resample_from_k(xd, mu, muk);
    const Grid ref = restarting_resample(xd, mu, energy);
    for (int i = 0; i < kGridPoints; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(muk[i]), std::bit_cast<std::uint32_t>(ref[i])) << "i=" << i;
  }
}

}  // namespace chiextract::detail
