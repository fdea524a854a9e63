#pragma once
// The one pool of threads of the batch, the results files and the Python module:
// tasks numbered 0 .. count-1, each thread taking the next number in turn.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace chiextract::threads {

// Calls task(i) for every i in [0, count) on up to `threads` threads (at
// least one, no more than there are tasks), each taking the next i in turn,
// until every i is taken or `stop` is set; a task may read `stop` and set
// it. Meanwhile the calling thread calls look() each time `every` has
// passed or a thread has ended (look may set `stop` too). The first
// exception a task throws sets `stop`; the tasks already running finish,
// and it is thrown again here once every thread has ended.
template <class Task, class Look>
void each_index_watched(std::size_t count, unsigned threads, std::atomic<bool>& stop,
                        std::chrono::milliseconds every, Task&& task, Look&& look) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  std::exception_ptr failure;
  threads = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(1u, threads)));
  unsigned running = threads;
  const auto work = [&] {
    while (!stop.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) break;
      try {
        task(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
    const std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    std::unique_lock lock(mutex);
    while (running > 0) {
      ended.wait_for(lock, every);
      lock.unlock();
      look();
      lock.lock();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The same with nothing for the calling thread to do but wait.
template <class Task>
void each_index(std::size_t count, unsigned threads, std::atomic<bool>& stop, Task&& task) {
  each_index_watched(count, threads, stop, std::chrono::hours(1), task, [] {});
}

}  // namespace chiextract::threads
