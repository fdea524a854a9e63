// for_each_ordered(): results used in order on the calling thread, the work
// on several, started by a call on the calling thread; the first failure
// stops the work and is thrown again.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "threads/ordered.hpp"

namespace threads = chiextract::threads;

namespace {

TEST(ForEachOrdered, ResultsComeInOrderWhateverTheThreadsAndWindow) {
  struct Case { std::size_t count; unsigned threads; std::size_t window; };
  // Includes no items at all, a single thread, a window of one, and more threads than items.
  const Case cases[] = {{0, 4, 2}, {1, 4, 2}, {100, 1, 1}, {100, 3, 1}, {100, 8, 16}, {7, 16, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads, window " << c.window);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::size_t> used;
    threads::for_each_ordered(
        c.count, c.threads, c.window,
        [](std::size_t i) {
          // Every fifth item gives way to other threads, so that results tend to be finished out
          // of order.
          if (i % 5 == 0) std::this_thread::yield();
          return i * i;
        },
        [&](std::size_t i, std::size_t square) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(square, i * i);
          // No lock is needed: the use runs on the calling thread, as checked two lines above.
          used.push_back(i);
        });
    ASSERT_EQ(used.size(), c.count);
    for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], i);
  }
}

TEST(ForEachOrdered, AFailureOfTheWorkOrOfItsUseIsThrownAgain) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    EXPECT_THROW(threads::for_each_ordered(
                     50, threads, 4,
                     [](std::size_t i) {
                       // The failure lies well beyond the window of 4, so it comes when earlier
                       // results have already been handed on.
                       if (i == 20) throw std::runtime_error("made");
                       return i;
                     },
                     [](std::size_t, std::size_t) {}),
                 std::runtime_error);
    std::size_t used = 0;
    EXPECT_THROW(threads::for_each_ordered(
                     50, threads, 4, [](std::size_t i) { return i; },
                     [&](std::size_t i, std::size_t) {
                       if (i == 10) throw std::runtime_error("used");
                       ++used;
                     }),
                 std::runtime_error);
    // Items 0 to 9 were used before item 10 threw. A higher count would mean that results were
    // still handed on after the failure.
    EXPECT_EQ(used, 10u);
  }
}

TEST(ForEachOrdered, StartsOnTheCallingThreadOnceBeforeAnyUse) {
  for (const unsigned threads : {1u, 4u})
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
      SCOPED_TRACE(testing::Message() << count << " items, " << threads << " threads");
      const std::thread::id caller = std::this_thread::get_id();
      // A plain int is enough, since the start and every use run on the calling thread.
      int started = 0;
      std::size_t used = 0;
      threads::for_each_ordered(
          count, threads, 4, [](std::size_t i) { return i; },
          [&](std::size_t, std::size_t) {
            EXPECT_EQ(started, 1);
            ++used;
          },
          [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(used, 0u);
            ++started;
          });
      // Holds for zero items as well: the start is called even when there is nothing to do.
      EXPECT_EQ(started, 1);
      EXPECT_EQ(used, count);
      std::size_t used_after_failure = 0;
      // A start that throws must end the call before any result is used, and its exception must
      // reach the caller even with a count of 0.
      EXPECT_THROW(threads::for_each_ordered(
                       count, threads, 4, [](std::size_t i) { return i; },
                       [&](std::size_t, std::size_t) { ++used_after_failure; },
                       [] { throw std::runtime_error("started"); }),
                   std::runtime_error);
      EXPECT_EQ(used_after_failure, 0u);
    }
}

}  // namespace
