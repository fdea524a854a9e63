// A series into one results file on several threads: OUT.h5 is the same
// file whatever the number of threads, and a run stopped midway then
// resumed writes it again byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "series/run.hpp"
#include "series_rows.hpp"

namespace {

namespace fs = std::filesystem;
namespace batch = chiextract::batch;

constexpr std::size_t kSpectra = 300;
constexpr int kDone = batch::kExitRefused;  // made rows 5, 42, 79, ... are refused

// Made-up rows as a source; `stop_at` (when set) raises a stop signal once
// that row is done, as a SIGTERM during the run does.
class MadeSource : public batch::SeriesSource {
 public:
  MadeSource(std::atomic<int>* signal, std::size_t stop_at) : signal_(signal), stop_at_(stop_at) {}
  std::size_t size() const override { return kSpectra; }
  results::SeriesHeader header() const override {
    results::SeriesHeader h;
    h.version = "test";
    h.variant = "difference";
    h.source = "made";
    h.has_time = true;
    return h;
  }
  std::string identity() const override { return "made rows"; }
  std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                        const std::atomic<bool>& stop) const override {
    std::size_t done = 0;
    for (; done < out.size() && !stop.load(); ++done) {
      out[done] = results_test::made_row(first + done, true);
      if (signal_ != nullptr && first + done == stop_at_) signal_->store(SIGTERM);
    }
    return done;
  }

 private:
  std::atomic<int>* signal_;
  std::size_t stop_at_;
};

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ResultsSeries : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("results_series_test_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The series run into `name` on `threads` threads; its exit status.
  int run(const std::string& name, unsigned threads, bool resume, std::atomic<int>& signal, std::size_t stop_at) {
    const MadeSource source(&signal, stop_at);
    return batch::run_results(source, {dir_ / name, threads, resume, batch::ProgressStyle::quiet, std::nullopt},
                              signal);
  }

  fs::path dir_;
};

TEST_F(ResultsSeries, TheSameFileOnOneThreadOrManyAndAfterAStopAndResume) {
  std::atomic<int> none{0};
  ASSERT_EQ(run("one.h5", 1, false, none, kSpectra), kDone);
  const std::string one = bytes_of(dir_ / "one.h5");
  ASSERT_FALSE(one.empty());
  for (const unsigned threads : {3u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::atomic<int> quiet{0};
    ASSERT_EQ(run("many.h5", threads, false, quiet, kSpectra), kDone);
    EXPECT_TRUE(bytes_of(dir_ / "many.h5") == one);

    std::atomic<int> stopped{0};
    EXPECT_EQ(run("stopped.h5", threads, false, stopped, 100), batch::kExitSignal + SIGTERM);
    EXPECT_FALSE(fs::exists(dir_ / "stopped.h5"));
    EXPECT_FALSE(fs::is_empty(dir_ / "stopped.h5.parts"));
    std::atomic<int> resumed{0};
    ASSERT_EQ(run("stopped.h5", threads == 3 ? 8 : 3, true, resumed, kSpectra), kDone);
    EXPECT_TRUE(bytes_of(dir_ / "stopped.h5") == one);
    EXPECT_FALSE(fs::exists(dir_ / "stopped.h5.parts"));
  }
}

}  // namespace
