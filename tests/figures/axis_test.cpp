/*
 * Checks how the axes of a figure are laid out: the step, the ends, the ticks, their labels and
 * the range of the data. Tables of cases pair inputs with the values worked out for them. Linear,
 * fixed and logarithmic axes also go through one shared check that they can be drawn at all, which
 * matters for NaN, infinite, reversed or equal ends. The exponent checks take their axes from the
 * same builders, so a change in how ends are rounded can show up there as well.
 */
#include "figures/axis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace chiextract::figures {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ticks must be finite, ascending, inside the ends and few.
void expect_sane(const Axis& a) {
  EXPECT_TRUE(std::isfinite(a.lo) && std::isfinite(a.hi) && std::isfinite(a.step));
  EXPECT_LT(a.lo, a.hi);
  EXPECT_GT(a.step, 0);
  EXPECT_FALSE(a.ticks.empty());
  EXPECT_LE(a.ticks.size(), 21u);
  for (std::size_t i = 0; i < a.ticks.size(); ++i) {
    EXPECT_TRUE(std::isfinite(a.ticks[i]));
    // A tick computed as a multiple of the step may land a rounding error past the end, hence the
    // slack of a billionth of a step.
    EXPECT_GE(a.ticks[i], a.lo - 1e-9 * a.step);
    EXPECT_LE(a.ticks[i], a.hi + 1e-9 * a.step);
    if (i > 0) {
      // Strictly greater, so a step too small to change a large value, which would repeat the same
      // tick, fails here.
      EXPECT_GT(a.ticks[i], a.ticks[i - 1]);
    }
  }
}

struct StepCase {
  double span;
  int target;
  double expected;
};

TEST(NiceStep, IsOneTwoOrFiveTimesAPowerOfTen) {
  // The raw step is span / target, and the switch points are geometric means: 1.4 is under sqrt(2)
  // = 1.414 and goes to 1, while 7.2 is over sqrt(50) = 7.07 and goes to 10.
  const StepCase cases[] = {
      {10, 5, 2},           // 2 exactly
      {1, 5, 0.2},          // below 1
      {7, 5, 1},            // 1.4 is nearer 1 than 2 on a log scale
      {16, 8, 2},           // the usual k axis
      {0.003, 5, 0.0005},   // 0.0006 goes to 5e-4
      {36, 5, 10},          // 7.2 is nearer 10 than 5
      {6.8e38, 5, 1e38},    // the whole float range
      {1e-20, 5, 2e-21},    // tiny spans keep their decade
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "span " << c.span << " in " << c.target);
    // A ratio, since the expected steps run from 2e-21 to 1e38 and one absolute tolerance could
    // not suit both.
    EXPECT_NEAR(nice_step(c.span, c.target) / c.expected, 1.0, 1e-12);
  }
}

struct LinearCase {
  const char* what;
  double lo, hi;
  int target;
  double axis_lo, axis_hi, step;
};

TEST(LinearAxis, EndsOnWholeStepsForAnyInput) {
  // Ends move outward to whole steps: 2.8 to 14.9 in 5 gives 2.42, so step 2 and ends 2 and 16.
  // Equal ends are first widened by a tenth of the value, 3 to 2.7 and 3.3, or to -1 and 1 for
  // zero. Reversed ends are swapped, and a NaN or infinite end gives 0 to 1. At 1e20 doubles lie
  // 16384 apart, so a span of 1e4 is treated as one point.
  const LinearCase cases[] = {
      {"k axis to 15.9", 0, 15.9, 8, 0, 16, 2},
      {"inside range", 2.8, 14.9, 5, 2, 16, 2},
      {"negative to positive", -0.13, 0.16, 5, -0.15, 0.2, 0.05},
      {"one point", 3, 3, 5, 2.7, 3.3, 0.1},
      {"constant zero", 0, 0, 5, -1, 1, 0.5},
      {"constant negative", -2, -2, 5, -2.2, -1.8, 0.1},
      {"reversed", 5, 1, 5, 1, 5, 1},
      {"NaN end", kNaN, 1, 5, 0, 1, 0.2},
      {"infinite end", 0, kInf, 5, 0, 1, 0.2},
      {"whole float range", -3.4e38, 3.4e38, 5, -4e38, 4e38, 1e38},
      {"span below double precision", 1e20, 1e20 + 1e4, 5, 0.9e20, 1.1e20, 0.05e20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Axis a = linear_axis(c.lo, c.hi, c.target);
    expect_sane(a);
    EXPECT_NEAR(a.lo, c.axis_lo, 1e-9 * c.step);
    EXPECT_NEAR(a.hi, c.axis_hi, 1e-9 * c.step);
    EXPECT_NEAR(a.step / c.step, 1.0, 1e-12);
  }
}

TEST(LinearAxis, TicksLieOnMultiplesOfTheStep) {
  // 0.1 + 0.2 drift: ticks come from integer multiples, so 0.3 is 3 x 0.1.
  const Axis a = linear_axis(0, 0.9, 9);
  ASSERT_EQ(a.ticks.size(), 10u);
  EXPECT_DOUBLE_EQ(a.ticks[3], 3 * 0.1);
  EXPECT_EQ(a.ticks[0], 0.0);
  // With a step of 0.5 the ticks are -1, -0.5, 0, so index 2 is the zero.
  EXPECT_FALSE(std::signbit(linear_axis(-1, 1).ticks[2]));  // 0, not -0
}

TEST(FixedAxis, KeepsItsEnds) {
  const Axis a = fixed_axis(0, 10);
  expect_sane(a);
  EXPECT_EQ(a.lo, 0);
  EXPECT_EQ(a.hi, 10);
  EXPECT_EQ(a.ticks, (std::vector<double>{0, 2, 4, 6, 8, 10}));
}

// The expected ends and step are powers of ten, not values: -6 stands for 1e-6.
struct LogCase {
  const char* what;
  double lo, hi;
  double decade_lo, decade_hi, step;
};

TEST(LogAxis, EndsOnWholeDecades) {
  // The float 1e-6f lies slightly below 1e-6, so rounding its logarithm plainly down would give
  // -7. A single power of ten gets one decade above it, and a lower end without a logarithm
  // becomes -6 here. Over 36 decades the step grows to 5, yet the ends stay at -6 and 30.
  const LogCase cases[] = {
      {"a search's S", 1e-6, 0.28769, -6, 0, 1},
      {"S read as a float", double(1e-6f), 1, -6, 0, 1},
      {"one value", 0.5, 0.5, -1, 0, 1},
      {"one power of ten", 1, 1, 0, 1, 1},
      {"zero", 0, 1, -6, 0, 1},
      {"negative", -1, 1, -6, 0, 1},
      {"NaN", kNaN, 1, -6, 0, 1},
      {"many decades", 1e-6, 1e30, -6, 30, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Axis a = log_axis(c.lo, c.hi);
    expect_sane(a);
    EXPECT_TRUE(a.log);
    EXPECT_EQ(a.lo, c.decade_lo);
    EXPECT_EQ(a.hi, c.decade_hi);
    EXPECT_EQ(a.step, c.step);
  }
}

struct LabelCase {
  double value, step;
  const char* expected;
};

TEST(TickLabel, ShowsWhatTheStepNeeds) {
  const LabelCase cases[] = {
      {0.5, 0.1, "0.5"},
      {3, 0.5, "3.0"},
      {2500, 500, "2500"},
      {-2, 1, "\u22122"},        // a real minus sign
      {-1e-17, 0.2, "0.0"},      // rounding left-overs are 0, never -0
      {0.30000000000000004, 0.1, "0.3"},
      {1e-5, 1e-5, "1e-05"},     // %g for tiny steps
      {2e7, 1e7, "2e+07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
    EXPECT_EQ(tick_label(c.value, c.step), c.expected);
  }
}

TEST(LabelExponent, ShortensOnlyVerySmallOrLargeLabels) {
  EXPECT_EQ(label_exponent(linear_axis(0, 0.0265)), -2);
  EXPECT_EQ(label_exponent(linear_axis(-0.0015, 0.0011)), -3);
  EXPECT_EQ(label_exponent(linear_axis(-0.13, 0.16)), 0);
  EXPECT_EQ(label_exponent(linear_axis(0, 50000)), 4);
  EXPECT_EQ(label_exponent(linear_axis(0, 7000)), 0);
  // A log axis already counts in decades, so its labels need no shared exponent.
  EXPECT_EQ(label_exponent(log_axis(1e-6, 1)), 0);
}

TEST(FiniteRange, PassesOverNaNAndInfinities) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> mixed = {nan, 1, inf, -3, -inf};
  const auto r = finite_range(mixed);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lo, -3);
  EXPECT_EQ(r->hi, 1);
  // With no finite value there is no range, which differs from a range of 0 to 0.
  EXPECT_FALSE(finite_range(std::vector<float>{nan, inf}));
  EXPECT_FALSE(finite_range(std::vector<float>{}));
  // An absent range leaves the other one as it is.
  EXPECT_EQ(joined(std::nullopt, Range{1, 2})->hi, 2);
}

}  // namespace
}  // namespace chiextract::figures
