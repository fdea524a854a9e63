// Merging synthetic series made from a real foil scan: the common grid, the
// mean's noise, deviations and outliers.
#include "merge/common_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "merge_fixture.hpp"

namespace {

using namespace chiextract::beamline;
using namespace series_test;

// RMS over E0 + 30 eV to the end of (mu - the foil's own mu), in edge steps.
double rms_from_foil(std::span<const double> energy, std::span<const double> mu) {
  const Foil& f = foil();
  double sum = 0;
  int n = 0;
  for (std::size_t i = 0; i < energy.size(); ++i) {
    if (energy[i] < kFoilE0 + kDeviationFrom) continue;
    const double d = mu[i] - interpolate(f.energy, f.mu, energy[i]);
    sum += d * d;
    ++n;
  }
  return std::sqrt(sum / n) / f.step;
}

TEST(CommonGrid, KeepsTheFirstScansEnergiesWhereAllHaveData) {
  // Offsets of +3 and -2 eV cut the others' ranges at both ends.
  const ScanPoints scans[] = {copy_of_foil(0.0, 0.0, 1), shifted(copy_of_foil(0.0, 0.0, 2), 3.0),
                              shifted(copy_of_foil(0.0, 0.0, 3), -2.0)};
  const CommonGrid g = on_common_energies(scans);
  ASSERT_FALSE(g.energy.empty());
  EXPECT_GE(g.energy.front(), scans[1].energy.front());
  EXPECT_LE(g.energy.back(), scans[2].energy.back());
  EXPECT_EQ(g.energy.size() + static_cast<std::size_t>(g.dropped), scans[0].energy.size());
  EXPECT_GT(g.dropped, 0);
  const auto first = std::find(scans[0].energy.begin(), scans[0].energy.end(), g.energy.front());
  const auto at = scans[0].mu.begin() + (first - scans[0].energy.begin());
  EXPECT_EQ(g.mu[0], std::vector<double>(at, at + static_cast<std::ptrdiff_t>(g.energy.size())))
      << "the first scan's own values";

  const ScanPoints apart[] = {scans[0], shifted(scans[0], 5000.0)};
  EXPECT_TRUE(on_common_energies(apart).energy.empty());
}

TEST(MeanOfScans, NoiseFallsAsOneOverTheRootOfTheScans) {
  constexpr double kNoise = 0.004;
  for (const int n : {1, 4, 9, 16}) {
    SCOPED_TRACE(testing::Message() << n << " scans");
    std::vector<ScanPoints> scans;
    for (int j = 0; j < n; ++j) scans.push_back(copy_of_foil(0.0, kNoise, 100 + j));
    const CommonGrid g = on_common_energies(scans);
    std::vector<double> energy, mu;
    EXPECT_EQ(mean_of_scans(g, std::vector<bool>(n, true), energy, mu), 0);
    // About 300 points above E0 + 30 eV: the RMS is good to some 5 %.
    EXPECT_NEAR(rms_from_foil(energy, mu), kNoise / std::sqrt(n), 0.12 * kNoise / std::sqrt(n));
  }
}

TEST(Deviations, NameTheNoisyCopyAsTheOutlierAndDropItKeepingTwo) {
  // Five copies at 0.3 % noise, the fourth at five times that.
  std::vector<ScanPoints> scans;
  for (int j = 0; j < 5; ++j) scans.push_back(copy_of_foil(0.0, j == 3 ? 0.015 : 0.003, 200 + j));
  const CommonGrid g = on_common_energies(scans);
  const std::vector<double> steps(5, foil().step);
  const std::vector<double> dev = deviations(g, kFoilE0, steps);
  const std::vector<bool> out = outliers(dev);
  for (int j = 0; j < 5; ++j) {
    SCOPED_TRACE(testing::Message() << "scan " << j + 1 << " deviation " << dev[j]);
    EXPECT_EQ(out[j], j == 3);
    // Against the median of four others a clean copy deviates by its own
    // noise and some of theirs.
    if (j != 3) {
      EXPECT_GT(dev[j], 0.003);
      EXPECT_LT(dev[j], 0.0045);
    }
  }
  EXPECT_EQ(scans_used(dev, out, false), std::vector<bool>(5, true));
  EXPECT_EQ(scans_used(dev, out, true), (std::vector<bool>{true, true, true, false, true}));

  // Of two scans one is never dropped; of three outliers the least deviating comes back.
  const double devs[] = {0.01, 0.5, 0.02};
  const std::vector<bool> flagged = {false, true, true};
  EXPECT_EQ(scans_used(devs, flagged, true), (std::vector<bool>{true, false, true}));
}

TEST(Median, OfOddEvenAndRemovedPoints) {
  const double nan = std::nan("");
  EXPECT_EQ(median(std::vector<double>{3, 1, 2}), 2.0);
  EXPECT_EQ(median(std::vector<double>{4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median(std::vector<double>{nan, 5, nan, 1}), 3.0);
  EXPECT_TRUE(std::isnan(median(std::vector<double>{nan})));
}

}  // namespace
