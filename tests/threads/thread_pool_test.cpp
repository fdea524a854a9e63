#include "threads/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chiextract::threads {
namespace {

TEST(EachIndex, CallsEveryIndexExactlyOnce) {
  struct PoolCase {
    std::size_t count;
    unsigned threads;
  };
  const PoolCase cases[] = {
      {0, 4},    // nothing to do: no call
      {1, 8},    // more threads than tasks
      {5, 1},    // one thread does all
      {7, 0},    // zero threads asked: one runs them
      {1000, 6},  // many tasks taken in turn by several threads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " tasks on " << c.threads << " threads");
    std::vector<std::atomic<int>> calls(c.count);
    std::atomic<bool> stop{false};
    each_index(c.count, c.threads, stop, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "i=" << i;
    EXPECT_FALSE(stop.load());
  }
}

TEST(EachIndex, StopEndsTheTakingOfTasks) {
  // On one thread the order is fixed: the task that sets stop is the last.
  std::vector<std::size_t> ran;
  std::atomic<bool> stop{false};
  each_index(10, 1, stop, [&](std::size_t i) {
    ran.push_back(i);
    if (i == 3) stop = true;
  });
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(EachIndex, TheFirstFailureStopsTheRestAndIsThrownAfterAllEnd) {
  std::vector<std::size_t> ran;
  std::atomic<bool> stop{false};
  EXPECT_THROW(each_index(10, 1, stop,
                          [&](std::size_t i) {
                            ran.push_back(i);
                            if (i == 2) throw std::runtime_error("task 2");
                          }),
               std::runtime_error);
  EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(stop.load());

  // On many threads every task fails: one of the failures comes out, once
  // every thread has ended (the counter is complete when it does).
  std::atomic<int> started{0};
  stop = false;
  try {
    each_index(64, 8, stop, [&](std::size_t) {
      ++started;
      throw std::runtime_error("failed");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed");
    EXPECT_GE(started.load(), 1);
    EXPECT_LE(started.load(), 8);  // at most one task per thread before stop
  }
}

TEST(EachIndexWatched, TheWatcherCanStopThePool) {
  // The tasks wait for the watcher to stop them: only it can end the run.
  std::atomic<bool> stop{false};
  std::atomic<int> looks{0};
  each_index_watched(
      4, 4, stop, std::chrono::milliseconds(1),
      [&](std::size_t) {
        while (!stop.load()) std::this_thread::yield();
      },
      [&] {
        if (++looks == 3) stop = true;
      });
  EXPECT_TRUE(stop.load());
  EXPECT_GE(looks.load(), 3);
}

}  // namespace
}  // namespace chiextract::threads
