#pragma once
// Work on many threads whose results are used one by one in input order,
// with only a window of them held at a time: the summary and the report of
// a long series are assembled this way from the run folders.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <type_traits>
#include <vector>

namespace chiextract::batch {

inline constexpr std::size_t kResultsPerThread = 64;  // results waiting per thread, at most

// Calls make(i) for every i in [0, count) on up to `threads` threads and
// use(i, result) for each on the calling thread, in increasing i. An
// exception of make is thrown again here once its window is done.
template <class Make, class Use>
void in_order(std::size_t count, unsigned threads, Make&& make, Use&& use) {
  using Result = std::invoke_result_t<Make&, std::size_t>;
  threads = std::max(1u, threads);
  const std::size_t window = threads * kResultsPerThread;
  std::vector<Result> results;
  for (std::size_t start = 0; start < count; start += window) {
    const std::size_t n = std::min(window, count - start);
    results.assign(n, Result{});
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failed(threads);
    {
      std::vector<std::jthread> pool;
      for (unsigned t = 0; t < threads && t < n; ++t)
        pool.emplace_back([&, t] {
          try {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) results[i] = make(start + i);
          } catch (...) {
            failed[t] = std::current_exception();
          }
        });
    }
    for (const std::exception_ptr& e : failed)
      if (e) std::rethrow_exception(e);
    for (std::size_t i = 0; i < n; ++i) use(start + i, std::move(results[i]));
  }
}

}  // namespace chiextract::batch
