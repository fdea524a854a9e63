// Spectra per second through the library's reduce, in one process, on one
// thread and on T threads at once, over the bundled examples (each a
// search) repeated; and the heap allocations of one reduction, set against
// its number of passes (a counting operator new, alloc_counter.cpp).
//
//   reduce_bench [SPECTRA [THREADS]]   (THREADS 0: all cores)
//
// It prints figures and judges nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "chiextract/chiextract.hpp"

namespace {

namespace fs = std::filesystem;

struct Job {
  std::string name;
  chiextract::Parameters par;
  chiextract::Spectrum spectrum;
};

std::vector<Job> examples() {
  std::vector<Job> jobs;
  for (const auto& entry : fs::directory_iterator(CHIEXTRACT_EXAMPLES_DIR)) {
    if (!fs::exists(entry.path() / "PARFILE")) continue;
    const chiextract::Parameters par = chiextract::read_parfile(entry.path() / "PARFILE");
    jobs.push_back({entry.path().filename().string(), par,
                    chiextract::read_spectrum(entry.path() / par.FNAME)});
  }
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.name < b.name; });
  return jobs;
}

// Reduces `count` spectra (the jobs in turn) on `threads` threads, each
// taking the next spectrum as it finishes one; returns spectra per second.
double rate(const std::vector<Job>& jobs, int count, int threads) {
  std::atomic<int> next{0};
  std::atomic<long> passes{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < count;) {
        const Job& job = jobs[static_cast<std::size_t>(i) % jobs.size()];
        passes += static_cast<long>(
            chiextract::reduce(job.par, job.spectrum, chiextract::Variant::difference)
                .passes.size());
      }
    });
  for (std::thread& th : pool) th.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  int threads = argc > 2 ? std::atoi(argv[2]) : 0;
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const std::vector<Job> jobs = examples();
  if (jobs.empty() || count < 1) {
    std::fprintf(stderr, "reduce_bench: no examples in %s\n", CHIEXTRACT_EXAMPLES_DIR);
    return 2;
  }

  std::printf("allocations of one reduction (difference), against its passes:\n");
  for (const Job& job : jobs) {
    chiextract::Parameters fixed = job.par;
    fixed.S = 0.3;
    const long a0 = allocation_count();
    const chiextract::Reduction one = chiextract::reduce(fixed, job.spectrum, chiextract::Variant::difference);
    const long a1 = allocation_count();
    const chiextract::Reduction search = chiextract::reduce(job.par, job.spectrum, chiextract::Variant::difference);
    const long a2 = allocation_count();
    std::printf("  %-10s fixed S: %3ld allocations; search of %3zu passes: %3ld allocations\n",
                job.name.c_str(), a1 - a0, search.passes.size(), a2 - a1);
  }

  rate(jobs, static_cast<int>(jobs.size()), 1);  // warm-up
  const double one = rate(jobs, count, 1);
  const double all = rate(jobs, count, threads);
  std::printf("reduce, %d spectra (%zu examples in turn, each a search):\n", count, jobs.size());
  std::printf("  1 thread:   %8.1f spectra/s\n", one);
  std::printf("  %2d threads: %8.1f spectra/s (%.2f x one thread)\n", threads, all, all / one);
  return 0;
}
