// Timings of the numeric kernels and of one evaluation of the smoothing
// search (the fit and everything after it), on fixed inputs. They measure;
// nothing here passes or fails.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "bench_inputs.hpp"
#include "chiextract/chiextract.hpp"
#include "driver/chi_formula.hpp"
#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "fourier/fft.hpp"
#include "fourier/measures.hpp"
#include "fourier/window.hpp"
#include "io/output_files.hpp"
#include "spline/fit_background.hpp"
#include "spline/spline_system.hpp"

using namespace chiextract::detail;
using chiextract::kGridPoints;
using chiextract::kTransformPoints;

namespace {

constexpr int kFitFirst = 45;    // k = 2.8125 1/A, the start of a usual analysis range
constexpr int kFitPoints = 172;  // up to k = 216 x 0.0625 = 13.5 1/A
constexpr double kFixedS = 0.3;
constexpr std::size_t kLogCapacity = 4096;  // far more than one pass logs

// SF = sum ((y - f) / dy)^2 of a finished fit, to show which branch ran:
// 0 for the interpolating spline, close to (at most 1.01 x) S for a secant
// solution.
double residual_sum(const FitInput& in, std::span<const double> coef) {
  double sf = 0.0;
  for (std::size_t i = 0; i < in.x.size(); ++i) {
    const double t = (in.y[i] - coef[i]) / in.dy[i];
    sf += t * t;
  }
  return sf;
}

// The example prepared for a fixed run, or null with the benchmark marked
// as skipped when its files cannot be read.
std::unique_ptr<RunData> example_run(benchmark::State& state) {
  try {
    return prepared_run(example_dir(), kFixedS);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

}  // namespace

// The transform `fft` of a fixed signal (a few cosines), re-filled every
// time, as the transform works in place.
template <class Transform>
void time_fft(benchmark::State& state, Transform&& transform) {
  std::vector<float> signal(kTransformPoints);
  for (int i = 0; i < kTransformPoints; ++i)
    signal[i] = std::cos(0.05f * static_cast<float>(i)) +
                0.3f * std::cos(0.31f * static_cast<float>(i));
  std::vector<float> re(kTransformPoints), im(kTransformPoints);
  for (auto _ : state) {
    std::ranges::copy(signal, re.begin());
    std::ranges::fill(im, 0.0f);
    transform(re, im);
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTransformPoints);
}

// On the path the processor's dispatch takes.
static void BM_Fft2048(benchmark::State& state) {
  time_fft(state,
           [](std::span<float> re, std::span<float> im) { fft(kTransformPoints, 11, re, im); });
}
BENCHMARK(BM_Fft2048);

// On each processor path in turn (the argument indexes kSimdPaths); a path
// the processor lacks is skipped.
static void BM_Fft2048OnPath(benchmark::State& state) {
  const SimdPath path = kSimdPaths[state.range(0)];
  state.SetLabel(simd_path_name(path));
  if (!simd_path_supported(path)) {
    state.SkipWithError("the processor lacks this path");
    return;
  }
  time_fft(state, [path](std::span<float> re, std::span<float> im) {
    fft_on(path, kTransformPoints, 11, re, im);
  });
}
BENCHMARK(BM_Fft2048OnPath)->DenseRange(0, std::size(kSimdPaths) - 1)->ArgName("path");

// The background fit over 172 analysis points, for S from the argument in
// thousandths (300: S = 0.3, the secant search on P; 0: the interpolating
// spline, one solve). Items are points fitted.
static void BM_FitBackground172(benchmark::State& state) {
  const double s = static_cast<double>(state.range(0)) / 1000.0;
  const FitInput in = synthetic_fit_input(kFitFirst, kFitPoints);
  std::vector<double> band(kBandSize), coef(kCoefSize);
  FitStatus status = FitStatus::ok;
  for (auto _ : state) {
    status = fit_background(in.x, in.y, in.dy, s, std::span<double, kBandSize>(band),
                            std::span<double, kCoefSize>(coef));
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(coef.data());
    benchmark::ClobberMemory();
  }
  if (status != FitStatus::ok) state.SkipWithError("the fit failed");
  state.counters["SF"] = residual_sum(in, coef);
  state.SetItemsProcessed(state.iterations() * kFitPoints);
}
BENCHMARK(BM_FitBackground172)->Arg(300)->Arg(0)->ArgName("S_x1000");

// One evaluation as a fixed run makes it, on the bundled example with
// S = 0.3: the fit, then chi, window, transform, modulus, measures and the
// measures line into the run's log in memory (cleared each time, so it
// keeps its capacity), as the library's reduce keeps it.
static void BM_OneEvaluation(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  RunLog log;
  log.text.reserve(kLogCapacity);
  for (auto _ : state) {
    log.text.clear();
    fit_current_background(run->setup, run->par.S, run->fit);
    evaluate_transform(run->setup, run->par.KPOWER, kChiDifference, run->fit.COEF,
                       run->transform, log);
    benchmark::DoNotOptimize(run->transform.measures);
  }
  state.counters["NR"] = run->setup.NR;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneEvaluation);

// The background fit alone on the example's analysis points, S = 0.3.
static void BM_FitCurrentBackgroundExample(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  for (auto _ : state) {
    fit_current_background(run->setup, run->par.S, run->fit);
    benchmark::DoNotOptimize(run->fit.COEF.data());
    benchmark::ClobberMemory();
  }
  state.counters["NR"] = run->setup.NR;
  state.SetItemsProcessed(state.iterations() * run->setup.NR);
}
BENCHMARK(BM_FitCurrentBackgroundExample);

// The evaluation after the fit alone (chi, window, scaling, transform,
// modulus, measures, log line), on the example's fit at S = 0.3.
static void BM_EvaluateTransformExample(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  fit_current_background(run->setup, run->par.S, run->fit);
  RunLog log;
  log.text.reserve(kLogCapacity);
  for (auto _ : state) {
    log.text.clear();
    evaluate_transform(run->setup, run->par.KPOWER, kChiDifference, run->fit.COEF,
                       run->transform, log);
    benchmark::DoNotOptimize(run->transform.measures);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateTransformExample);

// What a fit is made of: one solve of the example's system (p = 0.5), and
// the joint solves of the search, one system a lane of each vector width.
// Items are systems solved.
static void BM_SolveSplineExample(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  const int n = run->setup.NR;
  auto u = table_column(run->fit.COEF, 3), r = table_column(run->fit.COEF, 1);
  const auto rhs = std::span<const double, kGridPoints>(run->fit.fit_start.rhs);
  const int width = static_cast<int>(state.range(0));
  SimdPath path = SimdPath::sse2;
  for (const SimdPath candidate : kSimdPaths)
    if (solve_lanes(candidate) == width) path = candidate;
  if (width > 1 && (solve_lanes(path) != width || !simd_path_supported(path))) {
    state.SkipWithError("this processor has no vectors of that many doubles");
    return;
  }
  std::vector<double> p(static_cast<std::size_t>(width));
  for (int k = 0; k < width; ++k) p[k] = 0.5 + 0.01 * k;
  const auto dy = std::span<const double>(run->setup.DYD).first(static_cast<std::size_t>(n));
  for (auto _ : state) {
    if (width > 1) {
      const unsigned zero_pivots =
          solve_spline_lanes(path, p, run->fit.BAND, rhs, dy, run->fit.fit_start.step, n,
                             run->fit.lanes);
      benchmark::DoNotOptimize(zero_pivots);
    } else {
      const bool ok = solve_spline_system(0.5, run->fit.BAND, rhs, n, u, r);
      benchmark::DoNotOptimize(ok);
    }
    benchmark::ClobberMemory();
  }
  state.counters["NR"] = n;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SolveSplineExample)->Arg(1)->Arg(4)->Arg(8)->ArgName("systems");

// The floor of one solve: the recurrence of the pivots alone, on the
// example's system at p = 0.5 (a division, a product and a difference a
// row, each waiting for the one before), then the back substitution's
// chain (two products and two differences a row) and the residual sum's
// (an addition a row) on the solved values, with nothing stored.
static void BM_SolveChainFloor(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  const int n = run->setup.NR;
  // The system at p = 0.5 as the factorisation reads it, and the solved
  // multipliers and u / pivot values the back substitution reads.
  std::vector<double> d(n + 2), e(n + 2), f(n + 2), r1s(n + 2), r2s(n + 2), v(n + 2);
  {
    auto B = [&](int i, int j) { return run->fit.BAND[(j - 1) * kGridPoints + (i - 1)]; };
    const double p = 0.5, six1p = 6.0 * (1.0 - p), twop = 2.0 * p;
    for (int i = 2; i <= n - 1; ++i) {
      d[i] = twop * (B(i - 1, 4) + B(i, 4)) + six1p * B(i, 5);
      e[i] = p * B(i, 4) + six1p * B(i, 6);
      f[i] = six1p * B(i, 7);
    }
    std::vector<double> band(run->fit.BAND.begin(), run->fit.BAND.end()), u(kGridPoints), r(kGridPoints);
    if (!solve_spline_system(p, std::span<double, kBandSize>(band), run->fit.fit_start.rhs, n,
                             std::span<double, kGridPoints>(u), std::span<double, kGridPoints>(r))) {
      state.SkipWithError("the solve failed");
      return;
    }
    for (int i = 2; i <= n - 2; ++i) {
      r1s[i] = band[kGridPoints + i - 1];
      r2s[i] = band[2 * kGridPoints + i - 1];
      v[i] = u[i - 1];
    }
  }
  for (auto _ : state) {
    double p1 = d[2], p2 = e[2], q1 = d[3], q2 = e[3], s1 = d[4];
    for (int i = 2; i <= n - 2; ++i) {
      const double r1 = p2 / p1;
      q1 = q1 - r1 * p2;
      q2 = q2 - r1 * f[i];
      const double r2 = f[i] / p1;
      s1 = s1 - r2 * f[i];
      p1 = q1;
      p2 = q2;
      q1 = s1;
      q2 = e[i + 2];
      s1 = d[i + 3];
    }
    double u_hi = 0.0, u_mid = p1;
    for (int i = n - 2; i >= 2; --i) {
      const double ui = (v[i] - u_hi * r2s[i]) - r1s[i] * u_mid;
      u_hi = u_mid;
      u_mid = ui;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += v[i];
    benchmark::DoNotOptimize(p1);
    benchmark::DoNotOptimize(u_mid);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["NR"] = n;
}
BENCHMARK(BM_SolveChainFloor);

// Whole reductions of the bundled example through the library, one thread:
// the smoothing search as its PARFILE asks, with the results and log kept
// in memory. Items are spectra reduced.
static void BM_ReduceExample(benchmark::State& state) {
  chiextract::Parameters par;
  chiextract::Spectrum spectrum;
  try {
    par = chiextract::read_parfile(example_dir() / "PARFILE");
    spectrum = chiextract::read_spectrum(example_dir() / par.FNAME);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) {
    const chiextract::Reduction r =
        chiextract::reduce(par, spectrum, chiextract::Variant::difference);
    benchmark::DoNotOptimize(r.S);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReduceExample);

BENCHMARK_MAIN();
