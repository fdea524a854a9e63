#pragma once
// One reduction: its parameters and spectrum checked at the edge, and run
// by the library.
#include <optional>
#include <string>

#include "chiextract/chiextract.hpp"
#include "values.hpp"

namespace chiextract::python {

// What one reduction needs, or the refusal its inputs already earn.
struct Job {
  Parameters par;
  Spectrum spectrum;
  Variant variant = Variant::difference;
  std::optional<Refusal> refused;
};

// The parameters of one reduction as the keywords give them, before the
// checks of make_job.
struct Settings {
  double x1 = 0, x2 = 0, xx1 = 0, xx2 = 0, flat = 0.5, s = 0;
  int kpower = 2;
  bool norm = false;
  std::string title, fname;
};

// The job for these arrays and settings; a value problem becomes the job's
// refusal, a type problem is raised.
Job make_job(Values xv, Values mv, const Settings& set);

// The library's reduction of the job, or its refusal thrown.
Reduction run_job(const Job& job);

}  // namespace chiextract::python
