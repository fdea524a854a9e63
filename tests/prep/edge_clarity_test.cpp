// An edge against the scatter of a scan's points: a channel of noise gives
// an E0 and an edge step too, and must not pass for an edge.
#include "prep/edge_clarity.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "synthetic.hpp"

namespace {

using namespace chiextract::beamline;

struct ClarityCase {
  const char* what;
  double step;   // times the synthetic edge
  double noise;  // normal noise of each point, in units of mu
  double offset; // a background level, as a channel of thick absorption has
  bool clear;
};

TEST(EdgeClarity, TellsAnEdgeFromItsChannelsNoise) {
  const ClarityCase cases[] = {
      {"a clean transmission edge", 1.0, 0.001, 0.0, true},
      {"a noisy fluorescence edge, 30 times its noise", 1.0, 0.03, 0.0, true},
      {"a step of its noise's size on a large background", 0.01, 0.005, 2.5, false},
      {"no edge at all, only noise", 0.0, 0.01, 1.0, false},
      {"a falling edge", -1.0, 0.001, 3.0, false},
  };
  for (const ClarityCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, c.noise);
    std::vector<double> energy, mu;
    for (const synthetic::Row& r : synthetic::rows()) {
      energy.push_back(r.energy);
      mu.push_back(c.offset + c.step * r.mu + normal(gen));
    }
    const EdgeClarity k = edge_clarity(energy, mu);
    EXPECT_EQ(k.clear(), c.clear) << "step " << k.step << ", noise " << k.noise;
    if (c.clear) {
      EXPECT_NEAR(k.noise, c.noise, 0.5 * c.noise);
    }
  }
}

TEST(EdgeClarity, AScanWithoutScatterIsClearWhenItRises) {
  std::vector<double> energy, mu;
  for (const synthetic::Row& r : synthetic::rows()) energy.push_back(r.energy), mu.push_back(r.mu > 0.8 ? 1.0 : 0.0);
  const EdgeClarity k = edge_clarity(energy, mu);
  EXPECT_TRUE(k.clear()) << "step " << k.step << ", noise " << k.noise;
}

}  // namespace
