/*
 * Writes each job's reduction or refusal into the slot of its own index, so the outcomes keep the
 * order of the jobs whichever thread finishes first.
 */
#include "pool.hpp"

#include "pybind.hpp"

#include <atomic>

#include "threads/thread_pool.hpp"

namespace chiextract::python {

std::vector<Outcome> run_all(const std::vector<Job>& jobs, unsigned threads) {
  std::vector<Outcome> out(jobs.size());
  std::atomic<bool> stop{false};
  py::gil_scoped_release unlocked;
  chiextract::threads::each_index(jobs.size(), threads, stop, [&](std::size_t i) {
    try {
      out[i] = run_job(jobs[i]);
    } catch (const Refusal& e) {
      out[i] = e;
    }
  });
  return out;
}

}  // namespace chiextract::python
