// The C++ side of bench/python_bench.py, loaded into the same Python process
// (ctypes) so that both sides run under the same conditions: the library's
// reduce on the same spectra, the same threads and the same pool scheme as
// the Python module's reduce_many, and one reduce call timed in C++.
//
// The examples are read with the library's readers and searched (S = 0).
// Each function returns seconds; refusals count as done (there are none on
// the bundled examples).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Work {
  chiextract::Parameters par;
  chiextract::Spectrum spectrum;
};

struct Examples {
  std::vector<Work> work;
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

extern "C" {

// Reads PARFILE and its spectrum from each of the n folders; null when one
// cannot be read.
void* reference_open(const char* const* dirs, int n) {
  auto examples = std::make_unique<Examples>();
  try {
    for (int i = 0; i < n; ++i) {
      const std::filesystem::path dir = dirs[i];
      Work w;
      w.par = chiextract::read_parfile(dir / "PARFILE");
      w.par.S = 0;
      w.spectrum = chiextract::read_spectrum(dir / w.par.FNAME);
      examples->work.push_back(std::move(w));
    }
  } catch (const chiextract::Refusal&) {
    return nullptr;
  }
  return examples.release();
}

void reference_close(void* examples) { delete static_cast<Examples*>(examples); }

// The threads a request of `threads` runs on (0: every core).
unsigned reference_threads(unsigned threads) {
  return threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// One round: `spectra` reductions (the examples in turn) on `threads`
// threads, the calling one among them, each taking the next spectrum; the
// results are kept until all are done, as reduce_many keeps them.
double reference_many(void* handle, std::size_t spectra, unsigned threads) {
  const auto& work = static_cast<const Examples*>(handle)->work;
  threads = reference_threads(threads);
  std::vector<std::optional<chiextract::Reduction>> out(spectra);
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < spectra;) {
      const Work& w = work[i % work.size()];
      try {
        out[i] = chiextract::reduce(w.par, w.spectrum, chiextract::Variant::difference);
      } catch (const chiextract::Refusal&) {
      }
    }
  };
  const auto t0 = Clock::now();
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
  }
  return seconds_since(t0);
}

// One reduce of example `index` with smoothing s (<= 0: the search).
double reference_call(void* handle, std::size_t index, double s) {
  Work w = static_cast<const Examples*>(handle)->work.at(index);
  w.par.S = s;
  const auto t0 = Clock::now();
  const chiextract::Reduction r = chiextract::reduce(w.par, w.spectrum, chiextract::Variant::difference);
  const double t = seconds_since(t0);
  return r.NR > 0 ? t : -1.0;
}

}  // extern "C"
