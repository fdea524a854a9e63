// Energy calibration on synthetic series made from a real foil scan.
#include "merge/calibration.hpp"
#include "prep/reference.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "merge_fixture.hpp"

namespace {

using namespace chiextract::beamline;
using namespace series_test;

struct AlignCase {
  double offset;     // eV the copy's monochromator is off
  double noise;      // edge steps
  double tolerance;  // eV
};

TEST(DerivativeShift, RecoversKnownOffsetsOfARealFoil) {
  // The foil is sampled every 0.48 eV at the edge; the offsets fall between
  // points. The reference is a noisy copy too, as a measured foil is. Over
  // 61 offsets the errors were 0.001 eV RMS without noise, 0.005 at 0.2 %
  // and 0.04 at 1.2 %; the tolerances are some three times those.
  const AlignCase cases[] = {
      {0.37, 0.002, 0.02},  {-1.25, 0.002, 0.02}, {2.81, 0.002, 0.02},  {-0.05, 0.002, 0.02},
      {6.4, 0.002, 0.02},   {0.37, 0.012, 0.12},  {-3.3, 0.012, 0.12},  {0.91, 0.0, 0.003},
  };
  const ScanPoints ref = copy_of_foil(0.0, 0.002, 1);
  const ScanPoints clean_ref = copy_of_foil(0.0, 0.0, 1);
  unsigned seed = 10;
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " eV, noise " << c.noise);
    const ScanPoints scan = copy_of_foil(c.offset, c.noise, ++seed);
    const ScanPoints& r = c.noise == 0.0 ? clean_ref : ref;
    const std::optional<double> s = derivative_shift(r.energy, r.mu, scan.energy, scan.mu, kFoilE0);
    ASSERT_TRUE(s.has_value());
    // Readings c.offset too high: the shift that calibrates is -offset.
    EXPECT_NEAR(*s, -c.offset, c.tolerance);
  }
}

TEST(DerivativeShift, NoShiftWhereTheScanMissesTheEdgeRange) {
  const ScanPoints ref = copy_of_foil(0.0, 0.0, 1);
  // Readings 500 eV off: no shift tried brings the scan over the edge range.
  const ScanPoints far = shifted(ref, 500.0);
  EXPECT_FALSE(derivative_shift(ref.energy, ref.mu, far.energy, far.mu, kFoilE0).has_value());
}

TEST(RefinedEdge, LiesBetweenPointsNearerTheTrueEdge) {
  // An arctan edge at 8979.2 eV sampled every 0.5 eV: the largest slope is
  // at a point up to 0.25 eV off; the refinement lands within 0.05 eV.
  const double edge = 8979.2;
  std::vector<double> e, mu;
  for (int i = 0; i < 80; ++i) {
    e.push_back(8960.0 + 0.5 * i);
    mu.push_back(std::atan((e.back() - edge) / 1.5));
  }
  std::size_t at = 2;
  for (std::size_t i = 2; i + 2 < e.size(); ++i)
    if (mu[i + 1] - mu[i - 1] > mu[at + 1] - mu[at - 1]) at = i;
  EXPECT_NEAR(refined_edge(e, mu, at), edge, 0.05);
}

}  // namespace
