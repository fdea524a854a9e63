/*
 * Checks three functions over the Fourier transform's output: one turns real and imaginary parts
 * into moduli, one reduces a modulus array to five summary numbers, and one finds the row of the
 * main peak. Table-driven cases put spikes on and just outside the edges of each point range, so a
 * range off by one changes an expected value. Results are compared exactly, without a tolerance,
 * since the precision and order of the float arithmetic are part of what is pinned down. A last
 * test compares the modulus bit by bit with a scalar loop.
 */
#include "fourier/measures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace chiextract::detail {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct ModulusCase {
  float re, im, expected;
};

TEST(Modulus, SquaresAndSumInFloat) {
  // In the overflow row 3e19 squared is 9e38, above the float maximum of about 3.4e38; in the
  // underflow row 1e-23 squared is 1e-46, under half the smallest subnormal.
  const ModulusCase cases[] = {
      {3, 4, 5},
      {-3, -4, 5},
      {0, 0, 0},
      {0, -2, 2},
      {3e19f, 4e19f, kInf},     // the squares overflow in float (no hypot)
      {1e-23f, 1e-23f, 0.0f},   // and underflow to 0
  };
  std::vector<float> re, im;
  for (const auto& c : cases) {
    re.push_back(c.re);
    im.push_back(c.im);
  }
  // One element more in the inputs than in the output: only out.size() are read.
  re.push_back(std::numeric_limits<float>::quiet_NaN());
  im.push_back(std::numeric_limits<float>::quiet_NaN());
  std::vector<float> out(std::size(cases));
  modulus(re, im, out);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "(" << cases[i].re << ", " << cases[i].im << ")");
    EXPECT_EQ(out[i], cases[i].expected);
  }
}

struct MeasuresCase {
  const char* what;
  float fill;
  std::vector<std::pair<int, float>> set;  // (point from 1, value)
  // Filled in the order HR, HM, HN, HMLIM, HRDIF.
  TransformMeasures expected;
};

TEST(TransformMeasures, PointRangesAndFloatSums) {
  // A lone 1 in a mean over 21 or 41 points; HR covers points 1 to 21, HN 41 points from 368.
  const float hr1 = 1.0f / 21.0f, hn1 = 1.0f / 41.0f;
  const MeasuresCase cases[] = {
      {"all 0", 0, {}, {0, 0, 0, 0, 0}},
      {"all 1", 1, {}, {1, 1, 1, 0.05f, 0}},
      {"spike at 21, the last of HR", 0, {{21, 1}}, {hr1, 0, 0, 0, hr1}},
      {"spike at 22", 0, {{22, 1}}, {0, 0, 0, 0, 0}},
      {"spike at 39", 0, {{39, 1}}, {0, 0, 0, 0, 0}},
      {"spike at 40, the first of HM", 0, {{40, 1}}, {0, 1, 0, 0.05f, 0}},
      {"spike at 204, the last of HM", 0, {{204, 1}}, {0, 1, 0, 0.05f, 0}},
      {"spike at 205", 0, {{205, 1}}, {0, 0, 0, 0, 0}},
      {"spike at 367", 0, {{367, 1}}, {0, 0, 0, 0, 0}},
      {"spike at 368, the first of HN: HRDIF negative", 0, {{368, 1}}, {0, 0, hn1, 0, -hn1}},
      {"largest of several in HM", 0, {{41, 3}, {120, 7}, {203, 5}}, {0, 7, 0, 7 * 0.05f, 0}},
      // Running sum in float from point 1: 1e8 absorbs each later 1 (float
      // spacing 8 there); in double or summed from the other end it would not.
      {"HR summed in float, in order", 0,
       [] {
         // Added first, the twenty ones would make 20, and 1e8 + 20 rounds to 100000016, which
         // gives a different quotient by 21.
         std::vector<std::pair<int, float>> v{{1, 1e8f}};
         for (int i = 2; i <= 21; ++i) v.emplace_back(i, 1.0f);
         return v;
       }(),
       {1e8f / 21.0f, 0, 0, 0, 1e8f / 21.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<float, kModulusPoints> f;
    f.fill(c.fill);
    // Points count from 1, so a case must stay within 1 to kModulusPoints; nothing checks it here.
    for (auto [point, value] : c.set) f[point - 1] = value;
    const auto m = transform_measures(f);
    EXPECT_EQ(m.HR, c.expected.HR);
    EXPECT_EQ(m.HM, c.expected.HM);
    EXPECT_EQ(m.HN, c.expected.HN);
    EXPECT_EQ(m.HMLIM, c.expected.HMLIM);
    EXPECT_EQ(m.HRDIF, c.expected.HRDIF);
  }
}

struct PeakCase {
  const char* what;
  std::size_t size;                        // rows held, from row 0
  std::vector<std::pair<int, float>> set;  // (row from 0, value) over a fill of 0
  int expected;
};

// Rows 39 to 203 from 0 are points 40 to 204, the HM range. Ordered comparisons with NaN are
// false, so a NaN neither displaces a held maximum nor, once held, gives way.
TEST(PeakRow, TheLastRowOfTheLargestModulusOverTheMainPeak) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PeakCase cases[] = {
      {"all 0: the last row of the span", kModulusPoints, {}, 203},
      {"spike at 39, the first row", kModulusPoints, {{39, 1}}, 39},
      {"spike at 203, the last row", kModulusPoints, {{203, 1}}, 203},
      {"larger outside the span", kModulusPoints, {{38, 9}, {120, 1}, {204, 9}}, 120},
      {"a tie: the later row", kModulusPoints, {{60, 2}, {90, 2}, {100, 1}}, 90},
      {"a NaN does not win", kModulusPoints, {{60, 2}, {90, nan}}, 60},
      {"a NaN first row is kept", kModulusPoints, {{39, nan}, {90, 2}}, 39},
      {"rows held end inside the span", 100, {{60, 2}, {99, 1}}, 60},
      {"no row of the span held", 20, {}, 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> f(c.size, 0.0f);
    // A row the shortened vector does not hold is skipped instead of written past its end.
    for (auto [row, value] : c.set)
      if (static_cast<std::size_t>(row) < f.size()) f[row] = value;
    EXPECT_EQ(peak_row(f), c.expected);
  }
}

}  // namespace

TEST(Modulus, BitIdenticalToThePlainLoopAtEveryLength) {
  // Lengths around the vector width and the 408 points a run takes; values
  // of every magnitude, zeros of both signs, subnormals, infinities, NaN.
  std::mt19937 gen(29);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-140, 127);
  const float special[] = {0.0f, -0.0f, 1e-45f, -1e-40f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  auto value = [&](int i) {
    // Every ninth index takes the next of the seven specials, so all appear once n reaches 55.
    return i % 9 == 0 ? special[(i / 9) % std::size(special)] : std::ldexp(unit(gen), exponent(gen));
  };
  for (const int n : {0, 1, 3, 4, 5, 7, 8, 9, 63, 408}) {
    std::vector<float> re(n), im(n), out(n);
    // The shift by 4 puts specials in im where i % 9 is 5, so they never share an element with
    // those in re.
    for (int i = 0; i < n; ++i) re[i] = value(i), im[i] = value(i + 4);
    modulus(re, im, out);
    for (int i = 0; i < n; ++i) {
      const float expected = std::sqrt(re[i] * re[i] + im[i] * im[i]);
      // NaNs match whatever their payload bits; other values must agree in every bit.
      EXPECT_TRUE((std::isnan(out[i]) && std::isnan(expected)) ||
                  std::bit_cast<std::uint32_t>(out[i]) == std::bit_cast<std::uint32_t>(expected))
          << "n=" << n << " i=" << i << ": " << out[i] << " vs " << expected;
    }
  }
}

}  // namespace chiextract::detail
