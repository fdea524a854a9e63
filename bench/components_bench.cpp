// The components of a series on one thread: PCA of 10,000 spectra x 400
// points, and linear combinations of 3 standards (spectra per second), on
// mixtures of three smooth species with noise.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "components/components.hpp"

namespace {

namespace cx = chiextract::components;

constexpr std::size_t kSpectra = 10000, kPoints = 400;

// Three curves stored one after another, curve j starting at j * points: a smooth step at x = 0.3,
// the same step with a peak just above it, and the step with a ripple.
std::vector<double> species(std::size_t points) {
  std::vector<double> s(3 * points);
  for (std::size_t i = 0; i < points; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(points);
    const double edge = 1.0 / (1.0 + std::exp(-(x - 0.3) * 30));
    s[i] = edge;
    s[points + i] = edge + 0.6 * std::exp(-std::pow((x - 0.33) / 0.05, 2));
    s[2 * points + i] = edge * (1 + 0.2 * std::cos(15 * x));
  }
  return s;
}

// One spectrum per row, the seed fixed so that each run measures the same data. Needs at least 2
// spectra, since spectra - 1 divides.
std::vector<double> series(const std::vector<double>& s, std::size_t spectra, std::size_t points) {
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0.0, 0.002);
  std::vector<double> m(spectra * points);
  for (std::size_t r = 0; r < spectra; ++r) {
    const double t = static_cast<double>(r) / static_cast<double>(spectra - 1);
    // The weights are never negative and sum to one: t = 0.5 gives 0.25, 0.5, 0.25. The second
    // species therefore rises and falls while the first gives way to the third.
    const double w[3] = {(1 - t) * (1 - t), 2 * t * (1 - t), t * t};
    for (std::size_t i = 0; i < points; ++i)
      m[r * points + i] = w[0] * s[i] + w[1] * s[points + i] + w[2] * s[2 * points + i] + noise(gen);
  }
  return m;
}

void BM_Pca10000x400(benchmark::State& state) {
  // Built before the loop, so making the series is not timed.
  const std::vector<double> s = species(kPoints), m = series(s, kSpectra, kPoints);
  for (auto _ : state) {
    const cx::Pca p = cx::pca({kSpectra, kPoints, m}, cx::Rule::ind);
    benchmark::DoNotOptimize(p.scores.data());
  }
  // Each iteration handles the whole series, so the reported rate is in spectra, not in calls.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSpectra));
}
BENCHMARK(BM_Pca10000x400)->Unit(benchmark::kMillisecond);

// Spectra of `points` points fitted by 3 standards, non-negative (and
// summing to one with the second argument).
void BM_Lcf3Standards(benchmark::State& state) {
  const auto points = static_cast<std::size_t>(state.range(0));
  const std::vector<double> s = species(points), m = series(s, kSpectra, points);
  const cx::LcfOptions options{state.range(1) != 0, false};
  for (auto _ : state) {
    // The standards are the very curves the series was mixed from, so the true weights meet both
    // constraints and only the noise is left unfitted.
    const cx::LcfFit fit = cx::lcf({kSpectra, points, m}, {3, points, s}, options);
    benchmark::DoNotOptimize(fit.weights.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSpectra));
}
// Each pair is the number of points, then 1 to make the weights sum to one or 0 to leave the sum
// free.
BENCHMARK(BM_Lcf3Standards)->Args({150, 0})->Args({150, 1})->Args({400, 0})->Args({400, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
