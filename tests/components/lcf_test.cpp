// The linear combinations on standards the tests make up: known weights
// come back, the bounds hold, the sum-constrained fit is the best of every
// feasible choice of free weights, and the uncertainties are the scatter
// that noise gives the weights.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "components/components.hpp"

namespace chiextract::components {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Points in each made-up spectrum. Matrices here are flat and row by row, so point i of row j sits
// at j * kPoints + i.
constexpr std::size_t kPoints = 150;

// Four standards on kPoints points, smooth and independent.
std::vector<double> standards(std::size_t m) {
  // m may be at most 4, since v below holds four values per point. Fewer standards are the first m
  // of them, so standards(3) is standards(4) without its last row.
  std::vector<double> s(m * kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double x = static_cast<double>(i) / kPoints;
    const double edge = 1.0 / (1.0 + std::exp(-(x - 0.3) * 30));
    // All four share the edge at x = 0.3 and differ by a peak, a ripple or a ramp. They are
    // similar enough to make the fit work, yet no one is a combination of the others, so a mixture
    // has one set of weights.
    const double v[4] = {edge, edge + 0.6 * std::exp(-std::pow((x - 0.33) / 0.05, 2)),
                         edge * (1 + 0.2 * std::cos(15 * x)), 0.8 * edge + 0.4 * x};
    for (std::size_t j = 0; j < m; ++j) s[j * kPoints + i] = v[j];
  }
  return s;
}

// Uses the library's own combination(), with one row of s for each weight. s must therefore hold
// w.size() * kPoints values.
std::vector<double> mixture(const std::vector<double>& s, const std::vector<double>& w) {
  return combination({w.size(), kPoints, s}, w);
}

struct WeightsCase {
  std::vector<double> weights;
  // Braced in the cases as {sum_to_one, allow_negative}; {} leaves the weights non-negative with a
  // free sum.
  LcfOptions options;
};

TEST(Lcf, KnownWeightsComeBackAndTheBoundsHold) {
  // The weights must be reachable under their options, or the fit could not return them: the
  // negative ones allow negatives, and the last set, which sums to 1.6, leaves the sum free.
  const WeightsCase cases[] = {
      {{0.2, 0.5, 0.3}, {},},
      {{0.7, 0.0, 0.3}, {},},                   // one at the bound
      {{0.2, 0.5, 0.3}, {true, false},},        // summing to one already
      {{0.6, -0.2, 0.5}, {false, true},},       // negative, allowed
      {{1.2, 0.1, -0.1, 0.4}, {false, true},},  // four standards
  };
  for (const WeightsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weights.size() << " standards, first " << c.weights[0]
                                    << (c.options.sum_to_one ? ", sum to one" : "")
                                    << (c.options.allow_negative ? ", negative allowed" : ""));
    const std::vector<double> s = standards(c.weights.size());
    const std::vector<double> y = mixture(s, c.weights);
    const LcfFit fit = lcf({1, kPoints, y}, {c.weights.size(), kPoints, s}, c.options);
    for (std::size_t j = 0; j < c.weights.size(); ++j) EXPECT_NEAR(fit.weights[j], c.weights[j], 1e-10) << j;
    // The data carry no noise, so what is left of the misfit is rounding alone.
    EXPECT_LT(fit.r_factor[0], 1e-20);
  }
}

TEST(Lcf, ANegativeWeightIsHeldAtZeroUnlessAllowed) {
  const std::vector<double> s = standards(3);
  const std::vector<double> y = mixture(s, {0.6, -0.2, 0.5});
  const LcfFit held = lcf({1, kPoints, y}, {3, kPoints, s}, {});
  // Compared exactly: a weight held at the bound is to be 0 itself, not a small remainder of the
  // solution.
  EXPECT_EQ(held.weights[1], 0.0);
  EXPECT_GE(held.weights[0], 0.0);
  EXPECT_GE(held.weights[2], 0.0);
  EXPECT_GT(held.r_factor[0], 1e-6);  // the data ask for the negative weight
  const LcfFit free = lcf({1, kPoints, y}, {3, kPoints, s}, {false, true});
  EXPECT_NEAR(free.weights[1], -0.2, 1e-10);
}

// min |A x - y| with sum x = 1 and x >= 0 by brute force: every set of free
// weights solved on the plane (Lagrange's equations), the best feasible.
std::vector<double> brute_force_sum_to_one(const std::vector<double>& s, std::size_t m, const std::vector<double>& y) {
  // Starts at infinity so that the first feasible set is taken. A set of one standard is feasible,
  // as the constraint makes its weight 1, so out gets filled.
  double best = INFINITY;
  std::vector<double> out;
  // Each bit of set frees one standard and the rest stay at zero: set = 5 (binary 0101) frees
  // standards 0 and 2. With m = 4 that is 15 sets. The constrained minimum solves the equations of
  // its own free set, so it is among them.
  for (unsigned set = 1; set < (1u << m); ++set) {
    std::vector<std::size_t> f;
    for (std::size_t j = 0; j < m; ++j)
      if (set & (1u << j)) f.push_back(j);
    const std::size_t p = f.size();
    // [G 1; 1^T 0] [x; mu] = [A^T y; 1], by Gaussian elimination.
    std::vector<std::vector<double>> a(p + 1, std::vector<double>(p + 2, 0.0));
    for (std::size_t r = 0; r < p; ++r) {
      for (std::size_t c = 0; c < p; ++c)
        for (std::size_t i = 0; i < kPoints; ++i) a[r][c] += s[f[r] * kPoints + i] * s[f[c] * kPoints + i];
      // The border of ones carries the multiplier mu into each equation and, as the last row, the
      // sum constraint. The corner a[p][p] stays zero.
      a[r][p] = 1;
      a[p][r] = 1;
      for (std::size_t i = 0; i < kPoints; ++i) a[r][p + 1] += s[f[r] * kPoints + i] * y[i];
    }
    a[p][p + 1] = 1;
    // Clears column c above and below the pivot, so the matrix ends up diagonal and needs no back
    // substitution. Swapping rows reorders equations, not unknowns, so column r still belongs to
    // f[r].
    for (std::size_t c = 0; c <= p; ++c) {
      std::size_t pivot = c;
      for (std::size_t r = c; r <= p; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
      std::swap(a[c], a[pivot]);
      for (std::size_t r = 0; r <= p; ++r)
        if (r != c) {
          // Taken before the inner loop, whose first step overwrites a[r][c].
          const double k = a[r][c] / a[c][c];
          for (std::size_t k2 = c; k2 <= p + 1; ++k2) a[r][k2] -= k * a[c][k2];
        }
    }
    std::vector<double> x(m, 0.0);
    bool feasible = true;
    for (std::size_t r = 0; r < p; ++r) {
      x[f[r]] = a[r][p + 1] / a[r][r];
      // A set with a negative weight is dropped, not clipped: clipping would break the sum and no
      // longer give that set's minimum.
      feasible = feasible && x[f[r]] >= 0;
    }
    if (!feasible) continue;
    const std::vector<double> model = mixture(s, x);
    double miss = 0;
    for (std::size_t i = 0; i < kPoints; ++i) miss += std::pow(y[i] - model[i], 2);
    if (miss < best) best = miss, out = x;
  }
  return out;
}

TEST(Lcf, TheSumToOneFitIsTheBestFeasibleChoice) {
  const std::vector<double> s = standards(4);
  std::mt19937 gen(3);
  // Weights drawn from -0.4 to 1.0 can be negative and need not sum to one, so the constraints
  // have to move the fit away from the plain least-squares answer.
  std::uniform_real_distribution<double> u(-0.4, 1.0);
  std::normal_distribution<double> noise(0.0, 0.01);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::vector<double> w(4);
    for (double& v : w) v = u(gen);
    std::vector<double> y = mixture(s, w);
    for (double& v : y) v += noise(gen);
    const LcfFit fit = lcf({1, kPoints, y}, {4, kPoints, s}, {true, false});
    const std::vector<double> expected = brute_force_sum_to_one(s, 4, y);
    double sum = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // Two different routes to the same minimum are compared, hence a looser tolerance than for
      // the sum, which the fit has to meet to rounding.
      EXPECT_NEAR(fit.weights[j], expected[j], 1e-9) << j;
      sum += fit.weights[j];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
}

TEST(Lcf, TheUncertaintiesAreTheScatterNoiseGivesTheWeights) {
  // 2000 spectra of the same mixture with noise: the weights' standard
  // deviation over them against the mean sigma each fit gives (the sample
  // deviation of 2000 is good to about 3 %).
  constexpr std::size_t kSpectra = 2000;
  for (const LcfOptions options : {LcfOptions{}, LcfOptions{true, false}}) {
    SCOPED_TRACE(options.sum_to_one ? "sum to one" : "free sum");
    const std::vector<double> s = standards(3);
    // These weights are positive and sum to one, so both sets of options can reach them and
    // neither constraint biases the mean.
    const std::vector<double> clean = mixture(s, {0.3, 0.3, 0.4});
    // Seeded anew for each set of options, so both fit the same noisy spectra.
    std::mt19937 gen(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<double> y(kSpectra * kPoints);
    for (std::size_t r = 0; r < kSpectra; ++r)
      for (std::size_t i = 0; i < kPoints; ++i) y[r * kPoints + i] = clean[i] + noise(gen);
    const LcfFit fit = lcf({kSpectra, kPoints, y}, {3, kPoints, s}, options);
    for (std::size_t j = 0; j < 3; ++j) {
      double mean = 0, sq = 0, sigma = 0;
      for (std::size_t r = 0; r < kSpectra; ++r) {
        // The fit returns one row of three weights per spectrum, with the sigmas laid out alike.
        mean += fit.weights[r * 3 + j];
        sigma += fit.weights_sigma[r * 3 + j];
      }
      mean /= kSpectra;
      sigma /= kSpectra;
      for (std::size_t r = 0; r < kSpectra; ++r) sq += std::pow(fit.weights[r * 3 + j] - mean, 2);
      const double scatter = std::sqrt(sq / (kSpectra - 1));
      EXPECT_NEAR(sigma / scatter, 1.0, 0.1) << "weight " << j;
    }
    double chi2 = 0;
    for (const double c : fit.chi2_reduced) chi2 += c;
    // chi2_reduced is in squared units of the data, not divided by a known noise, so its mean is
    // to be the noise variance, 0.02 * 0.02 = 0.0004.
    EXPECT_NEAR(chi2 / kSpectra / (0.02 * 0.02), 1.0, 0.02);
  }
}

TEST(Lcf, StandardsThatCannotBeFittedAreRefused) {
  const std::vector<double> s = standards(3);
  std::vector<double> dependent = s;
  // The third standard becomes the mean of the first two, so weight can move between them without
  // changing the model and no single answer exists.
  for (std::size_t i = 0; i < kPoints; ++i) dependent[2 * kPoints + i] = 0.5 * s[i] + 0.5 * s[kPoints + i];
  const std::vector<double> y = mixture(s, {0.2, 0.3, 0.5});
  EXPECT_THAT([&] { lcf({1, kPoints, y}, {3, kPoints, dependent}, {}); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("not independent")));
  EXPECT_THAT([&] { lcf({1, kPoints, y}, {0, kPoints, {}}, {}); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("no standards")));
  // Three points for three weights leave nothing over to estimate the misfit from. The 3 x 3
  // standards are simply the first nine values of s, all from its first row; the expected message
  // is about the shape.
  const std::vector<double> few(y.begin(), y.begin() + 3);
  EXPECT_THAT([&] { lcf({1, 3, few}, {3, 3, std::vector<double>(s.begin(), s.begin() + 9)}, {}); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("3 points for 3 standards")));
}

}  // namespace
}  // namespace chiextract::components
