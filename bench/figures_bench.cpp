// Time to draw the figure of one run in each format, as chiextract-plot and
// a batch report draw it, and to tell a run's variant from its tables. They
// measure; nothing here passes or fails.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.hpp"
#include "chiextract/chiextract.hpp"
#include "figures/figures.hpp"

namespace figures = chiextract::figures;

namespace {

// The bundled example searched (six panels), its spectrum beside it.
struct ExampleRun {
  chiextract::Spectrum spectrum;
  chiextract::Reduction run;
};

const ExampleRun& example_run() {
  static const ExampleRun example = [] {
    const chiextract::Parameters par = chiextract::read_parfile(example_dir() / "PARFILE");
    ExampleRun e{chiextract::read_spectrum(example_dir() / par.FNAME), {}};
    e.run = chiextract::reduce(par, e.spectrum, chiextract::Variant::difference);
    return e;
  }();
  return example;
}

void BM_RenderRunFigure(benchmark::State& state) {
  const ExampleRun& e = example_run();
  const figures::FigureOptions options{static_cast<figures::Format>(state.range(0))};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string file = figures::render_run_figure(e.run, &e.spectrum, options);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::string(figures::extension(options.format)) + " at the default size");
}
BENCHMARK(BM_RenderRunFigure)
    ->Arg(static_cast<int>(figures::Format::png))
    ->Arg(static_cast<int>(figures::Format::svg))
    ->Arg(static_cast<int>(figures::Format::pdf))
    ->Unit(benchmark::kMillisecond);

void BM_TellVariant(benchmark::State& state) {
  const ExampleRun& e = example_run();
  chiextract::Reduction read_back = e.run;
  read_back.variant.reset();
  for (auto _ : state) benchmark::DoNotOptimize(figures::tell_variant(read_back, e.spectrum));
}
BENCHMARK(BM_TellVariant);

}  // namespace

BENCHMARK_MAIN();
