#include "pool.hpp"

#include "pybind.hpp"

#include <atomic>
#include <exception>
#include <thread>

namespace chiextract::python {

std::vector<Outcome> run_all(const std::vector<Job>& jobs, unsigned threads) {
  std::vector<Outcome> out(jobs.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
      try {
        out[i] = run_job(jobs[i]);
      } catch (const Refusal& e) {
        out[i] = e;
      } catch (...) {
        if (!failed.exchange(true)) failure = std::current_exception();
        return;
      }
    }
  };
  {
    py::gil_scoped_release unlocked;
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return out;
}

}  // namespace chiextract::python
