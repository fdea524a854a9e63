#pragma once
// Work on a few threads whose results are used one by one, in order, on
// the calling thread while the next ones are made: at most `window`
// results made and not yet used at a time.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace chiextract::threads {

// Calls make(i) for every i in [0, count) on up to `threads` threads (on
// this one alone for 1) and use(i, result) on this thread in increasing i;
// before the first use, start() on this thread, while the other threads
// make the first results. The first exception of any stops the work and is
// thrown again here.
template <class Make, class Use, class Start>
void for_each_ordered(std::size_t count, unsigned threads, std::size_t window, Make&& make, Use&& use,
                      Start&& start) {
  using Result = std::invoke_result_t<Make&, std::size_t>;
  if (threads <= 1 || count <= 1) {
    start();
    for (std::size_t i = 0; i < count; ++i) use(i, make(i));
    return;
  }
  window = std::max<std::size_t>(window, 1);
  std::vector<std::optional<Result>> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, used = 0;
  std::exception_ptr failure;
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return failure || next >= count || next < used + window; });
      if (failure || next >= count) return;
      const std::size_t i = next++;
      lock.unlock();
      std::optional<Result> made;
      std::exception_ptr failed;
      try {
        made.emplace(make(i));
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !failure) failure = failed;
      if (made) slots[i % window] = std::move(made);
      changed.notify_all();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < std::min<std::size_t>(threads, count); ++t) pool.emplace_back(work);
    try {
      start();
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      changed.notify_all();
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return failure || slots[i % window].has_value(); });
      if (failure) break;
      Result r = std::move(*slots[i % window]);
      slots[i % window].reset();
      used = i + 1;
      changed.notify_all();
      lock.unlock();
      try {
        use(i, std::move(r));
      } catch (...) {
        lock.lock();
        failure = std::current_exception();
        changed.notify_all();
        break;
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The same with nothing to start.
template <class Make, class Use>
void for_each_ordered(std::size_t count, unsigned threads, std::size_t window, Make&& make, Use&& use) {
  for_each_ordered(count, threads, window, make, use, [] {});
}

}  // namespace chiextract::threads
