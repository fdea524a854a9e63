// Glitches across the scans of a synthetic series made from a real foil
// scan, and suspects within one scan.
#include "merge/glitches.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "merge_fixture.hpp"

namespace {

using namespace chiextract::beamline;
using namespace series_test;

constexpr double kSpikeAt = 9289.021;  // eV, a point of the foil 311 eV above its edge

struct GlitchCase {
  int scans;
  double noise;  // edge steps
  double spike;  // edge steps, in scan 2
  bool found;
  double at = kSpikeAt;  // eV, the point of the spike
};

TEST(GlitchesAcross, FindTheSpikeOfOneScanAndNothingElse) {
  const GlitchCase cases[] = {
      {3, 0.002, 0.05, true},    // 25 sigma
      {5, 0.002, -0.03, true},   // 15 sigma, downwards
      {2, 0.002, 0.05, true},    // two scans: the other is the median
      {5, 0.002, 0.01, false},   // 5 sigma: noise, not a glitch
      {8, 0.012, 0.2, true},     // noisy scans, a large spike
      {4, 0.002, 0.05, false, 8987.263},  // 10 eV above the edge: not judged there
  };
  for (const GlitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scans << " scans, noise " << c.noise << ", spike " << c.spike);
    std::vector<ScanPoints> scans;
    for (int j = 0; j < c.scans; ++j)
      scans.push_back(j == 1 ? copy_of_foil(0.0, c.noise, 300 + j, c.at, c.spike)
                             : copy_of_foil(0.0, c.noise, 300 + j));
    const CommonGrid g = on_common_energies(scans);
    const std::vector<std::vector<std::size_t>> found = glitches_across(g, kFoilE0);
    for (int j = 0; j < c.scans; ++j) {
      SCOPED_TRACE(testing::Message() << "scan " << j + 1);
      if (j == 1 && c.found) {
        ASSERT_EQ(found[j].size(), 1u);
        EXPECT_EQ(g.energy[found[j][0]], c.at);
      } else {
        EXPECT_TRUE(found[j].empty()) << found[j].size() << " points, first at "
                                      << (found[j].empty() ? 0.0 : g.energy[found[j][0]]);
      }
    }
  }
}

TEST(GlitchesAcross, RemovedSpikeLeavesTheMeanOfTheOthers) {
  std::vector<ScanPoints> scans;
  for (int j = 0; j < 4; ++j)
    scans.push_back(j == 2 ? copy_of_foil(0.0, 0.002, 400 + j, kSpikeAt, 0.1)
                           : copy_of_foil(0.0, 0.002, 400 + j));
  CommonGrid g = on_common_energies(scans);
  const std::vector<std::size_t> found = glitches_across(g, kFoilE0)[2];
  ASSERT_EQ(found.size(), 1u);
  const std::size_t i = found[0];
  g.mu[2][i] = std::nan("");
  std::vector<double> energy, mu;
  EXPECT_EQ(mean_of_scans(g, std::vector<bool>(4, true), energy, mu), 0);
  EXPECT_DOUBLE_EQ(mu[i], (g.mu[0][i] + g.mu[1][i] + g.mu[3][i]) / 3.0);
}

TEST(SuspectsWithin, ReportTheSpikeAwayFromTheEdgeNotNearIt) {
  const Foil& f = foil();
  const ScanPoints spiked = copy_of_foil(0.0, 0.001, 500, kSpikeAt, 0.05);
  const std::vector<Suspect> found = suspects_within(spiked.energy, spiked.mu, kFoilE0, f.step);
  bool spike_seen = false;
  for (const Suspect& s : found) {
    EXPECT_FALSE(s.energy >= kFoilE0 - kEdgeGuardBelow && s.energy <= kFoilE0 + kEdgeGuardAbove);
    if (s.energy == kSpikeAt) {
      spike_seen = true;
      EXPECT_NEAR(s.size, 0.05, 0.01);
    }
  }
  EXPECT_TRUE(spike_seen);
  // A spike inside the edge range is not judged.
  const ScanPoints at_edge = copy_of_foil(0.0, 0.001, 501, kFoilE0 + 10.0, 0.05);
  for (const Suspect& s : suspects_within(at_edge.energy, at_edge.mu, kFoilE0, f.step))
    EXPECT_GT(std::fabs(s.energy - (kFoilE0 + 10.0)), 1.0);
}

TEST(NearestPoints, PicksTheClosestEnergyAndTheLowerOnATie) {
  const std::vector<double> e = {10, 11, 13, 20};
  const std::vector<double> wanted = {9, 10.4, 10.5, 12.1, 16.5, 25};
  EXPECT_EQ(nearest_points(e, wanted), (std::vector<std::size_t>{0, 0, 0, 2, 2, 3}));
}

}  // namespace
