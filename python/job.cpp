/*
 * Splits a reduction into a preparing and a running step, so that a bad value met while preparing
 * is kept in the job and surfaces only when run_job throws it. make_job narrows the settings to 32
 * bits and takes over the arrays; run_job touches no Python object.
 */
#include "job.hpp"

#include <string>
#include <utility>

#include "text.hpp"

namespace chiextract::python {

Job make_job(Values xv, Values mv, const Settings& set) {
  Job job;
  job.spectrum.title = set.title;
  job.variant = set.norm ? Variant::normalised : Variant::difference;
  try {
    job.par.FNAME = set.fname;
    job.par.X1 = real32(set.x1, "x1");
    job.par.X2 = real32(set.x2, "x2");
    job.par.XX1 = real32(set.xx1, "xx1");
    job.par.XX2 = real32(set.xx2, "xx2");
    job.par.FLAT = real32(set.flat, "flat");
    job.par.KPOWER = set.kpower;
    // Called for its check alone: S stays a double, so the narrowed result is dropped.
    real32(set.s, "s");
    job.par.S = set.s;
    // Lengths and the point count are the library's to refuse; values only
    // where they pair up and fit.
    if (xv.v.size() == mv.v.size() && xv.v.size() <= static_cast<std::size_t>(chiextract::kMaxPoints))
      for (const auto& [bad, name] : {std::pair{&xv, "x"}, std::pair{&mv, "mu"}})
        if (bad->not_finite)
          throw Refusal("Error: spectrum (in memory): " + std::string(name) + "[" +
                        std::to_string(bad->not_finite->first) + "] = " +
                        shortest(bad->not_finite->second) + " is not a finite 32-bit number");
  } catch (const Refusal& e) {
    // Only the first problem is kept: settings come before arrays, and x before mu. Other
    // exception types pass through to the caller.
    job.refused = e;
  }
  // Outside the try block, so a refused job holds its arrays too.
  job.spectrum.x = std::move(xv.v);
  job.spectrum.mu = std::move(mv.v);
  return job;
}

Reduction run_job(const Job& job) {
  if (job.refused) throw *job.refused;
  Reduction r = chiextract::reduce(job.par, job.spectrum, job.variant);
  r.log.shrink_to_fit();  // the log's room reserved for a long search
  return r;
}

}  // namespace chiextract::python
