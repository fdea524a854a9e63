#pragma once
// Work on many threads whose results are used one by one in input order,
// with only a window of them held at a time: the summary and the report of
// a long series are assembled this way from the run folders.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "batch/thread_pool.hpp"

namespace chiextract::batch {

inline constexpr std::size_t kResultsPerThread = 64;  // results waiting per thread, at most

// Calls make(i) for every i in [0, count) on up to `threads` threads and
// use(i, result) for each on the calling thread, in increasing i. The
// first exception of make is thrown again here once its window is done.
template <class Make, class Use>
void in_order(std::size_t count, unsigned threads, Make&& make, Use&& use) {
  using Result = std::invoke_result_t<Make&, std::size_t>;
  threads = std::max(1u, threads);
  const std::size_t window = threads * kResultsPerThread;
  std::vector<Result> results;
  for (std::size_t start = 0; start < count; start += window) {
    const std::size_t n = std::min(window, count - start);
    results.assign(n, Result{});
    std::atomic<bool> stop{false};
    each_index(n, threads, stop, [&](std::size_t i) { results[i] = make(start + i); });
    for (std::size_t i = 0; i < n; ++i) use(start + i, std::move(results[i]));
  }
}

}  // namespace chiextract::batch
