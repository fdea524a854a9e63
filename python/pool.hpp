#pragma once
// Many jobs reduced on a pool of threads, the GIL released.
#include <variant>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "job.hpp"

namespace chiextract::python {

// A job's outcome: its reduction or its refusal (monostate until run).
using Outcome = std::variant<std::monostate, Reduction, Refusal>;

// Runs every job on `threads` threads (the calling one among them) without
// the GIL; each thread takes the next job in turn. Errors other than
// refusals (out of memory) are raised after all threads are done.
std::vector<Outcome> run_all(const std::vector<Job>& jobs, unsigned threads);

}  // namespace chiextract::python
