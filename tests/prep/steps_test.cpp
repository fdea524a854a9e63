// The numeric steps of one scan: numbers, merging, E0, edge step,
// normalisation, binning and the PARFILE values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "readers/numbers.hpp"
#include "prep/steps.hpp"
#include "synthetic.hpp"

namespace chiextract::beamline {
namespace {

struct NumberCase {
  const char* token;
  bool number;
  double value;
};

TEST(ParseNumber, EveryUsualForm) {
  const NumberCase cases[] = {
      {"1.5e3", true, 1500},     {"1.5E+03", true, 1500}, {"1.5D3", true, 1500},
      {"1.5d-3", true, 0.0015},  {".89E+04", true, 8900}, {"5.", true, 5},
      {"-.5", true, -0.5},       {"+7", true, 7},         {"0.8786204E+04", true, 8786.204},
      {"1e", false, 0},          {"e5", false, 0},        {".", false, 0},
      {"1.2.3", false, 0},       {"12abc", false, 0},     {"energy", false, 0},
      {"", false, 0},            {"1,5", false, 0},       {"--1", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const auto v = parse_number(c.token);
    ASSERT_EQ(v.has_value(), c.number);
    if (c.number) {
      EXPECT_EQ(*v, c.value);
    }
  }
}

TEST(ParseNumber, NanAndInfinityAreNumbersThatAreNotFinite) {
  for (const char* t : {"nan", "NaN", "-nan", "inf", "-Inf", "Infinity", "1e999"}) {
    SCOPED_TRACE(t);
    const auto v = parse_number(t);
    ASSERT_TRUE(v.has_value());
    EXPECT_FALSE(std::isfinite(*v));
  }
}

TEST(SplitFields, BlanksTabsAndCommas) {
  const auto f = split_fields(" 1.0,2.0 ,\t3.0 ,  4\r");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "1.0");
  EXPECT_EQ(f[3], "4");
}

TEST(SortAndMerge, StableSortThenMeanOfEqualEnergies) {
  std::vector<double> e = {3, 1, 2, 1, 3, 1};
  std::vector<double> mu = {30, 10, 20, 11, 31, 12};
  EXPECT_EQ(sort_and_merge(e, mu), 3);
  EXPECT_EQ(e, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(mu, (std::vector<double>{11, 20, 30.5}));
}

TEST(SortAndMerge, NothingToMerge) {
  std::vector<double> e = {1, 2, 3}, mu = {4, 5, 6};
  EXPECT_EQ(sort_and_merge(e, mu), 0);
  EXPECT_EQ(mu, (std::vector<double>{4, 5, 6}));
}

std::pair<std::vector<double>, std::vector<double>> synthetic_scan(double last = 800) {
  std::vector<double> e, mu;
  for (const auto& r : synthetic::rows(last)) {
    e.push_back(r.energy);
    mu.push_back(r.mu);
  }
  return {e, mu};
}

TEST(FindE0, AtTheSteepestPointOfTheEdgeWithinOneStep) {
  const auto [e, mu] = synthetic_scan();
  const auto i = find_e0(e, mu);
  ASSERT_TRUE(i.has_value());
  // The arctangent is steepest at E0; the scan steps 0.5 eV there.
  EXPECT_NEAR(e[*i], synthetic::kEdge, 0.5);
}

TEST(FindE0, ASharpStepMovesByAtMostOnePoint) {
  std::vector<double> e, mu;
  for (int i = 0; i < 100; ++i) {
    e.push_back(7000 + 2.0 * i);
    mu.push_back(i < 50 ? 0.0 : 1.0);  // the rise lies between points 49 and 50
  }
  const auto i = find_e0(e, mu);
  ASSERT_TRUE(i.has_value());
  EXPECT_GE(*i, 49u);
  EXPECT_LE(*i, 50u);
}

TEST(FindE0, ASpikeIsNotTakenForTheEdge) {
  auto [e, mu] = synthetic_scan();
  // A glitch of ten edge steps at one point, far above the edge.
  std::size_t g = 0;
  while (e[g] < synthetic::kEdge + 300) ++g;
  mu[g] += 10.0;
  const auto i = find_e0(e, mu);
  ASSERT_TRUE(i.has_value());
  EXPECT_NEAR(e[*i], synthetic::kEdge, 0.5);
}

TEST(FindE0, TheFirstAndLastPointsAreIgnored) {
  auto [e, mu] = synthetic_scan();
  // A steep rise in the last two points (a beam dump) is no edge.
  mu[mu.size() - 1] += 50;
  mu[mu.size() - 2] += 25;
  const auto i = find_e0(e, mu);
  ASSERT_TRUE(i.has_value());
  EXPECT_NEAR(e[*i], synthetic::kEdge, 0.5);
}

TEST(FindE0, NoRiseNoEdge) {
  std::vector<double> e, falling, flat;
  for (int i = 0; i < 200; ++i) {
    e.push_back(7000 + i);
    falling.push_back(1.0 - 0.001 * i);
    flat.push_back(2.0);
  }
  EXPECT_FALSE(find_e0(e, falling).has_value());
  EXPECT_FALSE(find_e0(e, flat).has_value());
  EXPECT_FALSE(find_e0(std::vector<double>{1, 2, 3}, std::vector<double>{0, 1, 2}).has_value());
}

TEST(EdgeStep, ExactOnALineBelowAndAQuadraticAbove) {
  std::vector<double> e, mu;
  const double e0 = 9000;
  for (double x = -250; x <= 900; x += 2.5) {
    e.push_back(e0 + x);
    mu.push_back(x < 0 ? 0.1 + 0.0004 * x : 1.6 - 0.0003 * x + 2e-7 * x * x);
  }
  const EdgeStep s = edge_step(e, mu, e0);
  EXPECT_NEAR(s.pre_at_e0, 0.1, 1e-9);
  EXPECT_NEAR(s.pre_slope, 0.0004, 1e-12);
  EXPECT_NEAR(s.post[0], 1.6, 1e-9);
  EXPECT_NEAR(s.step, 1.5, 1e-9);
  EXPECT_EQ(s.post_degree, 2);
  EXPECT_DOUBLE_EQ(s.pre_from, -200);
  EXPECT_DOUBLE_EQ(s.pre_to, -30);
  EXPECT_DOUBLE_EQ(s.post_from, 100);
  EXPECT_DOUBLE_EQ(s.post_to, 900);

  std::vector<double> n = mu;
  normalize(e, n, e0, s);
  EXPECT_NEAR(n.front(), 0.0, 1e-9);                                 // the pre-edge line is 0
  EXPECT_NEAR(n.back(), (1.6 - 0.27 + 0.162 - 0.1 - 0.36) / 1.5, 1e-9);  // post minus pre over step
}

TEST(EdgeStep, RangesShrinkToShortData) {
  // Data from E0 - 20 to E0 + 90: the pre-edge falls back to E0 - 10, the
  // post-edge to its last two thirds.
  std::vector<double> e, mu;
  for (double x = -20; x <= 90; x += 1) {
    e.push_back(100 + x);
    mu.push_back(x < 0 ? 0.5 : 2.5);
  }
  const EdgeStep s = edge_step(e, mu, 100);
  EXPECT_DOUBLE_EQ(s.pre_to, -10);
  EXPECT_EQ(s.pre_points, 11);
  EXPECT_DOUBLE_EQ(s.post_from, 30);
  EXPECT_NEAR(s.step, 2.0, 1e-9);
}

TEST(EdgeStep, NothingBelowTheEdgeGivesAFlatLineThroughTheFirstPoint) {
  std::vector<double> e = {100, 101, 150, 200, 250, 300}, mu = {0.2, 1, 1, 1, 1, 1};
  const EdgeStep s = edge_step(e, mu, 100.5);
  EXPECT_EQ(s.pre_points, 1);
  EXPECT_DOUBLE_EQ(s.pre_at_e0, 0.2);
  EXPECT_NEAR(s.step, 0.8, 1e-9);
}

struct EndsCase {
  double from, to;  // the post-edge range, E - E0 (eV)
  RangeEnds ends;
  double first;     // the first point taken, E - E0
  int points;
};

TEST(EdgeStep, AStatedRangeTakesTheEndPointsItsProgramTakes) {
  // Points 1 eV apart from E0 - 10, mu 0 below E0 and E - E0 above it: a
  // flat pre-edge line at 0 and a constant above it the mean of the points
  // taken, so the step tells which they are.
  std::vector<double> e, mu;
  for (int x = -10; x <= 20; ++x) {
    e.push_back(100 + x);
    mu.push_back(x < 0 ? 0 : x);
  }
  const EndsCase cases[] = {
      {2.6, 6.4, RangeEnds::stepping, 2, 5},       // last at or below 2.6 to last below 6.4
      {2.6, 6.4, RangeEnds::nearest, 3, 4},        // nearest 2.6 to nearest 6.4, both
      {2.6, 6.4, RangeEnds::below_nearest, 2, 4},  // last at or below 2.6 to nearest 6.4, left out
      {2.5, 6.5, RangeEnds::nearest, 2, 5},        // of two equally near, the lower
      {2.6, 2.9, RangeEnds::stepping, 2, 1},
      {2.6, 2.9, RangeEnds::nearest, 3, 1},
      {2.6, 2.9, RangeEnds::below_nearest, 2, 2},  // fewer than two: the two from its start
  };
  for (const EndsCase& c : cases) {
    const EdgeStep s = edge_step(e, mu, 100, std::nullopt, StatedRange{{c.from, c.to}, c.ends}, 1);
    EXPECT_EQ(s.post_points, c.points) << c.from << " " << c.to << " " << static_cast<int>(c.ends);
    EXPECT_NEAR(s.step, c.first + (c.points - 1) / 2.0, 1e-12) << c.from << " " << c.to << " " << static_cast<int>(c.ends);
  }
}

TEST(BinPoints, NothingToDoWithinTheLimit) {
  std::vector<double> x = {-1, 0, 1}, mu = {1, 2, 3};
  EXPECT_FALSE(bin_points(x, mu, 1000).binned);
  EXPECT_EQ(x.size(), 3u);
}

TEST(BinPoints, ADenseScanKeepsEveryMeasurementInBinsOfHalfTheKStep) {
  // 0.3 eV steps from -170 to +1050 eV: some 4000 points, like a quick scan.
  std::vector<double> x, mu;
  for (double v = -170; v <= 1050; v += 0.3) {
    x.push_back(v);
    mu.push_back(std::sin(v / 7.0));
  }
  const std::vector<double> x0 = x, mu0 = mu;
  const Binning b = bin_points(x, mu, 1000);
  ASSERT_TRUE(b.binned);
  EXPECT_LE(x.size(), 1000u);
  EXPECT_DOUBLE_EQ(b.above_width, kBinK);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  for (std::size_t i = 1; i < x.size(); ++i) ASSERT_LT(x[i - 1], x[i]);
  // Each output point is the mean of the inputs of its bin: every input
  // lies in a bin, and the bins above the edge span at most kBinK in k.
  std::size_t j = 0;
  double total = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t start = j;
    double sx = 0, smu = 0;
    // The inputs of this bin are the next ones whose mean is x[i].
    while (j < x0.size()) {
      sx += x0[j];
      smu += mu0[j];
      ++j;
      if (std::fabs(sx / static_cast<double>(j - start) - x[i]) < 1e-9 &&
          std::fabs(smu / static_cast<double>(j - start) - mu[i]) < 1e-9 &&
          (j == x0.size() || i + 1 == x.size() || x0[j] > x[i] + 1e-9))
        break;
    }
    if (x0[start] > 0) {
      EXPECT_LE(k_of_energy(x0[j - 1]) - k_of_energy(x0[start]), kBinK + 1e-12) << "bin at " << x[i];
    }
    total += static_cast<double>(j - start);
  }
  EXPECT_EQ(total, static_cast<double>(x0.size()));
}

TEST(BinPoints, AbsurdEnergiesDoNotOverflowTheBinNumbers) {
  std::vector<double> x, mu;
  for (int i = 0; i < 3000; ++i) {
    x.push_back(-1e300 + i * 1e297);
    mu.push_back(1);
  }
  x.push_back(1e300);
  mu.push_back(1);
  bin_points(x, mu, 1000);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
}

struct ParfileCase {
  const char* what;
  double end;           // the last E - E0 of the data, eV
  float X2, XX2;
};

TEST(ChooseParfile, RangeAndWindowFromTheEndOfTheData) {
  const ParfileCase cases[] = {
      {"FeO, to 961 eV", 961.1666, 925, 889},
      {"a short glass scan, to 371 eV", 370.9, 348, 326},
      {"a long foil scan, capped at the k grid's end", 2384.9, 1514, 1468},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> x = {-100, 0, c.end};
    const ParfileChoice p = choose_parfile(x);
    EXPECT_EQ(p.X1, 30.0f);
    EXPECT_EQ(p.X2, c.X2);
    EXPECT_EQ(p.XX1, 50.0f);
    EXPECT_EQ(p.XX2, c.XX2);
    EXPECT_EQ(p.FLAT, 0.5f);
    EXPECT_EQ(p.KPOWER, 2);
    EXPECT_EQ(p.S, 0.0);
    EXPECT_LE(k_of_energy(p.X2), kGridEndK + 1e-3);
    EXPECT_EQ(p.range_reasons.size(), 3u);
    EXPECT_FALSE(p.fixed_reason.empty());
  }
}

}  // namespace
}  // namespace chiextract::beamline
