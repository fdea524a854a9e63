// Reductions on many threads at once give the bytes of one at a time: the
// library keeps no state between reductions and shares nothing mutable.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "chiextract/chiextract.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

struct Job {
  chiextract::Parameters par;
  chiextract::Spectrum spectrum;
  chiextract::Variant variant;
};

// Every bundled example with both variants.
std::vector<Job> example_jobs() {
  std::vector<Job> jobs;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(EXAMPLES_DIR))
    if (fs::exists(entry.path() / "PARFILE")) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    const chiextract::Parameters par = chiextract::read_parfile(folder / "PARFILE");
    const chiextract::Spectrum sp = chiextract::read_spectrum(folder / par.FNAME);
    for (const auto v : {chiextract::Variant::difference, chiextract::Variant::normalised})
      jobs.push_back({par, sp, v});
  }
  return jobs;
}

// The whole visible result of a run, as the files and the console show it.
std::string fingerprint(const chiextract::Reduction& r) {
  std::string text = r.log + r.console() + r.window_header + r.range_header;
  for (const auto* column : {&r.k, &r.chi, &r.background, &r.k_grid, &r.chikw, &r.r, &r.ft_re,
                             &r.ft_im, &r.ft_mod})
    text.append(reinterpret_cast<const char*>(column->data()), column->size() * sizeof(float));
  return text;
}

TEST(Threads, ReductionsAtOnceEqualReductionsOneByOne) {
  const std::vector<Job> jobs = example_jobs();
  ASSERT_GE(jobs.size(), 2u);
  std::vector<std::string> expected;
  for (const Job& job : jobs)
    expected.push_back(fingerprint(chiextract::reduce(job.par, job.spectrum, job.variant)));

  // Each thread runs every job in its own order, several rounds.
  std::vector<std::vector<std::string>> got(kThreads, std::vector<std::string>(jobs.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t n = 0; n < jobs.size(); ++n) {
          const std::size_t i = (n + static_cast<std::size_t>(t * 3 + round)) % jobs.size();
          const Job& job = jobs[i];
          std::string line_count;
          chiextract::LogSink sink;
          sink.line = [&](std::string_view) { line_count.push_back('.'); };
          got[t][i] = fingerprint(chiextract::reduce(job.par, job.spectrum, job.variant, sink));
        }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < jobs.size(); ++i)
      EXPECT_TRUE(got[t][i] == expected[i]) << "thread " << t << ", job " << i;
}

}  // namespace
