#pragma once
// Many jobs reduced on a pool of threads, the GIL released.
#include <variant>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "job.hpp"

namespace chiextract::python {

// A job's outcome: its reduction or its refusal (monostate until run).
using Outcome = std::variant<std::monostate, Reduction, Refusal>;

// Runs every job on `threads` threads without the GIL; each thread takes
// the next job in turn. An error other than a refusal (out of memory) stops
// the jobs not yet started and is raised once the running ones are done.
std::vector<Outcome> run_all(const std::vector<Job>& jobs, unsigned threads);

}  // namespace chiextract::python
