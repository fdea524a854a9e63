// Counts heap allocations made inside the background fit and inside one
// evaluation of the smoothing search (the global operator new is replaced,
// in alloc_counter.cpp).
// It prints what it finds and always exits 0 once the inputs are read: a
// measurement, not a test.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "alloc_counter.hpp"
#include "bench_inputs.hpp"
#include "driver/chi_formula.hpp"
#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "spline/fit_background.hpp"

using namespace chiextract::detail;

namespace {

constexpr int kRepeats = 10000;
constexpr int kSearchRepeats = 100;
constexpr int kFitFirst = 45;
constexpr int kFitPoints = 172;
constexpr std::size_t kLogCapacity = 32 * 1024;
constexpr std::size_t kPassCapacity = 256;

// Allocations and bytes made while `body` runs `times` times, after one
// call outside the count (first-use buffers are not the loop's).
template <class Body>
void count(const char* what, int times, Body&& body) {
  body();
  const long a0 = allocation_count(), b0 = allocated_bytes();
  for (int i = 0; i < times; ++i) body();
  const long a = allocation_count() - a0, b = allocated_bytes() - b0;
  std::printf("%-58s %7d calls  %8ld allocations  %6.2f per call  %10ld bytes\n", what, times,
              a, static_cast<double>(a) / times, b);
}

// A run log in memory, as the library's reduce keeps it, with room for a
// whole search so that logging allocates nothing.
void open_log(RunLog& log) {
  log.text.reserve(kLogCapacity);
  log.passes.reserve(kPassCapacity);
}

int check() {
  const FitInput in = synthetic_fit_input(kFitFirst, kFitPoints);
  auto band = std::make_unique<std::array<double, kBandSize>>();
  auto coef = std::make_unique<std::array<double, kCoefSize>>();
  FitStatus status = FitStatus::ok;
  for (const double s : {0.3, 0.0}) {
    const std::string what = "fit_background, 172 points, S = " + std::to_string(s).substr(0, 3);
    count(what.c_str(), kRepeats, [&] {
      status = fit_background(in.x, in.y, in.dy, s, *band, *coef);
    });
    if (status != FitStatus::ok) std::printf("  (the fit failed: status %d)\n", static_cast<int>(status));
  }

  const auto fixed = prepared_run(example_dir(), 0.3);
  std::printf("example: NR = %d analysis points\n", fixed->setup.NR);
  count("fit_current_background, example, S = 0.3", kRepeats,
        [&] { fit_current_background(fixed->setup, fixed->par.S, fixed->fit); });

  RunLog log;
  open_log(log);
  count("evaluate_transform, example (after the fit)", kRepeats, [&] {
    log.text.clear();
    evaluate_transform(fixed->setup, fixed->par.KPOWER, kChiDifference, fixed->fit.COEF,
                       fixed->transform, log);
  });
  count("fit + evaluate_transform, example, S = 0.3", kRepeats, [&] {
    log.text.clear();
    fit_current_background(fixed->setup, fixed->par.S, fixed->fit);
    evaluate_transform(fixed->setup, fixed->par.KPOWER, kChiDifference, fixed->fit.COEF,
                       fixed->transform, log);
  });
  const TransformMeasures m = fixed->transform.measures;
  count("  of which: measures_line alone", kRepeats, [&] {
    const Line line = measures_line(m.HR, m.HM, m.HN, m.HMLIM, m.HRDIF);
    if (line.size() == 0) std::abort();
  });
  count("  of which: log clear + log_line of 67 characters", kRepeats, [&] {
    log.text.clear();
    log_line(log, " HR=   .355  HM=  3.720  HN=   .055  0.05*HM=   .186  HR-HN=   .300");
  });

  // The whole search, as a run with S = 0 makes it (the search starts its
  // counters, S, the decade and the step itself).
  const auto search = prepared_run(example_dir(), 0.0);
  RunLog search_log;
  open_log(search_log);
  int passes = 0;
  auto one_search = [&] {
    search_log.text.clear();
    search_log.passes.clear();
    search_smoothing(search->setup, search->par.KPOWER, kChiDifference, search->search,
                     search->fit, search->transform, search_log);
    passes = search->search.L;
  };
  const long a0 = allocation_count();
  count("search_smoothing, example (whole search)", kSearchRepeats, one_search);
  const long per_search = (allocation_count() - a0) / (kSearchRepeats + 1);
  std::printf("search: %d passes; about %.2f allocations per pass\n", passes,
              static_cast<double>(per_search) / passes);
  return 0;
}

}  // namespace

int main() {
  try {
    return check();
  } catch (const std::exception& e) {
    std::printf("alloc_check: %s\n", e.what());
    return 1;
  }
}
