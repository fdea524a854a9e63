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
  time_fft(state, [](std::span<float> re, std::span<float> im) { fft(kTransformPoints, 11, re, im); });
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
    fit_current_background(*run);
    evaluate_transform(*run, kChiDifference, log);
    benchmark::DoNotOptimize(run->measures);
  }
  state.counters["NR"] = run->NR;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneEvaluation);

// The background fit alone on the example's analysis points, S = 0.3.
static void BM_FitCurrentBackgroundExample(benchmark::State& state) {
  const auto run = example_run(state);
  if (!run) return;
  for (auto _ : state) {
    fit_current_background(*run);
    benchmark::DoNotOptimize(run->COEF.data());
    benchmark::ClobberMemory();
  }
  state.counters["NR"] = run->NR;
  state.SetItemsProcessed(state.iterations() * run->NR);
}
BENCHMARK(BM_FitCurrentBackgroundExample);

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
    const chiextract::Reduction r = chiextract::reduce(par, spectrum, chiextract::Variant::difference);
    benchmark::DoNotOptimize(r.S);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReduceExample);

BENCHMARK_MAIN();
