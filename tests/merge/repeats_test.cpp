// Repeats of one measurement against scans of different samples, on copies
// of a real foil scan: what repeats differ by (an energy offset, noise, a
// glitch, a gain) must not part them, a changed structure must.
#include "merge/repeats.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "merge_fixture.hpp"

namespace {

using namespace chiextract::beamline;
using namespace series_test;

// The foil scan as a sample whose neighbours sit 4 % further away: its
// EXAFS runs 4 % faster in k, and in energy by the square of that.
ScanPoints other_sample(double noise, unsigned seed) {
  ScanPoints s = copy_of_foil(0.0, noise, seed);
  const ScanPoints clean = copy_of_foil(0.0, 0.0, seed);
  const Foil& f = foil();
  for (std::size_t i = 0; i < s.energy.size(); ++i) {
    const double x = s.energy[i] - kFoilE0;
    if (x <= 0) continue;
    const double t = kFoilE0 + x * 1.04 * 1.04;
    if (t > f.energy.back()) continue;
    s.mu[i] += foil_at(t) - clean.mu[i];
  }
  return s;
}

ScanPoints normalised(ScanPoints s, double gain = 1.0) {
  const double pre = mean_between(foil(), kFoilE0 - 100, kFoilE0 - 30);
  for (double& m : s.mu) m = gain * (m - pre) / foil().step;
  return s;
}

struct RepeatCase {
  const char* what;
  std::vector<ScanPoints> scans;
  std::vector<bool> apart;  // for the pairs (0,1), (0,2), (1,2), ...
};

TEST(PairDifferences, PartOnlyScansOfDifferentSamples) {
  const RepeatCase cases[] = {
      {"copies 0.5 eV apart", {copy_of_foil(0.0, 0.001, 1), copy_of_foil(0.5, 0.001, 2)}, {false}},
      {"copies 1.5 eV apart", {copy_of_foil(0.0, 0.001, 1), copy_of_foil(1.5, 0.001, 2)}, {false}},
      {"copies 4 eV apart", {copy_of_foil(0.0, 0.001, 1), copy_of_foil(4.0, 0.001, 2)}, {false}},
      {"one copy 20 times noisier",
       {copy_of_foil(0.0, 0.001, 1), copy_of_foil(0.0, 0.001, 2), copy_of_foil(0.0, 0.02, 3)},
       {false, false, false}},
      {"a glitch of 2 edge steps", {copy_of_foil(0.0, 0.001, 1), copy_of_foil(0.2, 0.001, 2, kFoilE0 + 200, 2.0)},
       {false}},
      {"a sample 4 % larger", {copy_of_foil(0.0, 0.001, 1), other_sample(0.001, 2)}, {true}},
      {"one of three another sample",
       {copy_of_foil(0.0, 0.001, 1), other_sample(0.001, 2), copy_of_foil(0.3, 0.001, 3)},
       {true, false, true}},
      // Noise far above the difference of the structures: nothing to tell.
      {"another sample under much noise", {copy_of_foil(0.0, 0.3, 1), other_sample(0.3, 2)}, {false}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScanPoints> norm;
    for (std::size_t j = 0; j < c.scans.size(); ++j) norm.push_back(normalised(c.scans[j], j == 1 ? 0.97 : 1.0));
    const CommonGrid grid = on_common_energies(norm);
    const std::vector<PairDifference> pairs = pair_differences(grid, kFoilE0);
    ASSERT_EQ(pairs.size(), c.apart.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "scans " << pairs[p].a << " and " << pairs[p].b << ": difference "
                                      << pairs[p].difference << ", noise " << pairs[p].noise);
      EXPECT_EQ(pairs[p].apart, c.apart[p]);
    }
  }
}

}  // namespace
