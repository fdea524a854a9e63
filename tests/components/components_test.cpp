// The principal components and the target test on series made up of a few
// known spectra: the rank is found, the spectra are rebuilt from scores
// and components, and a standard inside the span passes where one outside
// fails.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "components/components.hpp"

namespace chiextract::components {
namespace {

constexpr std::size_t kPoints = 120;

// Three smooth "species" on kPoints points: an edge, a peak and a wiggle.
std::vector<std::vector<double>> species() {
  std::vector<std::vector<double>> s(3, std::vector<double>(kPoints));
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double x = static_cast<double>(i) / kPoints;
    s[0][i] = 1.0 / (1.0 + std::exp(-(x - 0.3) * 40));
    s[1][i] = s[0][i] + 0.8 * std::exp(-std::pow((x - 0.35) / 0.04, 2));
    s[2][i] = s[0][i] + 0.3 * std::sin(12 * x) * x;
  }
  return s;
}

// `rows` mixtures of the species (fractions moving with the row), plus
// Gaussian noise of `noise`.
std::vector<double> series(std::size_t rows, std::size_t used_species, double noise) {
  const auto s = species();
  std::mt19937 gen(7);
  std::normal_distribution<double> n(0.0, 1.0);
  std::vector<double> m(rows * kPoints);
  for (std::size_t r = 0; r < rows; ++r) {
    const double t = static_cast<double>(r) / static_cast<double>(rows - 1);
    const double f[3] = {1 - t, used_species > 1 ? t * (1 - t) * 2 : 0, used_species > 2 ? t * t : 0};
    for (std::size_t i = 0; i < kPoints; ++i) {
      double v = 0;
      for (std::size_t k = 0; k < 3; ++k) v += f[k] * s[k][i];
      m[r * kPoints + i] = v + noise * n(gen);
    }
  }
  return m;
}

struct RankCase {
  std::size_t rows, species;
  double noise;
};

TEST(Pca, BothRulesFindTheNumberOfSpeciesAndTheScoresRebuildTheSpectra) {
  const RankCase cases[] = {
      {40, 2, 1e-4},   // more spectra than needed, little noise
      {60, 3, 1e-4},   // three species
      {200, 3, 2e-3},  // noisier, many spectra
      {8, 3, 1e-4},    // few spectra: s = 8
  };
  for (const RankCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.species << " species, noise " << c.noise);
    const std::vector<double> m = series(c.rows, c.species, c.noise);
    const Matrix d{c.rows, kPoints, m};
    for (const Rule rule : {Rule::ind, Rule::f_test}) {
      const Pca p = pca(d, rule);
      EXPECT_EQ(p.n_components, c.species) << rule_name(rule);
      EXPECT_EQ(p.singular_values.size(), std::min(c.rows, kPoints));
      double total = 0;
      for (const double v : p.variance) total += v;
      EXPECT_NEAR(total, 1.0, 1e-12);
      // scores . components rebuild each spectrum within the noise.
      double worst = 0;
      for (std::size_t r = 0; r < c.rows; ++r)
        for (std::size_t i = 0; i < kPoints; ++i) {
          double v = 0;
          for (std::size_t k = 0; k < p.n_components; ++k)
            v += p.scores[r * p.n_components + k] * p.components[k * kPoints + i];
          worst = std::max(worst, std::fabs(v - m[r * kPoints + i]));
        }
      EXPECT_LT(worst, 6 * c.noise);
    }
  }
}

TEST(Pca, ComponentsAreOrthonormalWithPositiveSumsAndKeepOverridesTheRule) {
  const std::vector<double> m = series(30, 2, 1e-4);
  const Pca p = pca({30, kPoints, m}, Rule::ind, 4);
  ASSERT_EQ(p.n_components, 4u);
  for (std::size_t a = 0; a < 4; ++a) {
    double sum = 0;
    for (std::size_t i = 0; i < kPoints; ++i) sum += p.components[a * kPoints + i];
    EXPECT_GT(sum, 0) << "component " << a;
    for (std::size_t b = 0; b < 4; ++b) {
      double dot = 0;
      for (std::size_t i = 0; i < kPoints; ++i) dot += p.components[a * kPoints + i] * p.components[b * kPoints + i];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-12) << a << "." << b;
    }
  }
  EXPECT_EQ(p.n_ind, 2u);
}

TEST(Pca, AWideMatrixHasTheSingularValuesOfItsTranspose) {
  // 5 spectra of 120 points and the same numbers read as 120 x 5.
  const std::vector<double> m = series(5, 3, 1e-3);
  std::vector<double> t(m.size());
  for (std::size_t r = 0; r < 5; ++r)
    for (std::size_t i = 0; i < kPoints; ++i) t[i * 5 + r] = m[r * kPoints + i];
  const Pca wide = pca({5, kPoints, m}, Rule::ind), tall = pca({kPoints, 5, t}, Rule::ind);
  ASSERT_EQ(wide.singular_values.size(), 5u);
  for (std::size_t j = 0; j < 5; ++j)
    EXPECT_NEAR(wide.singular_values[j], tall.singular_values[j], 1e-12 * wide.singular_values[0]);
}

TEST(TargetTest, AStandardOfTheSeriesPassesAndOneOutsideFails) {
  const auto s = species();
  const std::vector<double> m = series(80, 2, 1e-3);
  const Pca p = pca({80, kPoints, m}, Rule::ind);
  ASSERT_EQ(p.n_components, 2u);
  const TargetFit inside = target_test(p, s[1]);   // a species of the series
  const TargetFit outside = target_test(p, s[2]);  // a species it does not hold
  EXPECT_LT(inside.residual, 0.01);
  EXPECT_LT(inside.spoil, 3.0);
  EXPECT_GT(outside.residual, 0.02);
  EXPECT_GT(outside.spoil, 6.0);
  // The projection is the standard less what the components miss.
  double miss = 0;
  for (std::size_t i = 0; i < kPoints; ++i) miss += std::pow(s[2][i] - outside.projection[i], 2);
  EXPECT_NEAR(outside.aet, std::sqrt(miss / kPoints), 1e-15);
}

}  // namespace
}  // namespace chiextract::components
