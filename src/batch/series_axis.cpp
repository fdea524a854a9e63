/*
 * Decides whether a series can be drawn against its time; each early return leaves the time vector
 * empty, which the axis reads as a call for spectrum numbers.
 */
#include "batch/series_axis.hpp"

#include "batch/text_routines.hpp"

namespace chiextract::batch {

std::string json_number(float v) { return std::isfinite(v) ? general_text(v, 6) : "null"; }

SeriesAxis series_axis(const std::vector<double>& time, std::size_t spectra) {
  SeriesAxis a;
  a.spectra = spectra;
  if (time.size() != spectra || spectra < 2) return a;
  for (std::size_t i = 0; i < spectra; ++i) {
    if (!std::isfinite(time[i])) {
      a.why_not_time = "has spectra without a finite value";
      return a;
    }
    if (i > 0 && time[i] < time[i - 1]) {
      a.why_not_time = "falls somewhere in the series";
      return a;
    }
  }
  // Equal neighbours pass the loop, so a constant time gets here and would give an axis of zero
  // width.
  if (!(time.back() > time.front())) {
    a.why_not_time = "does not change over the series";
    return a;
  }
  const double t0 = time.front();
  // Times 100, 105 and 110 become 0, 5 and 10 under the title "time - 100".
  a.title = t0 == 0 ? "time" : "time - " + general_text(t0, 10);
  for (const double v : time) a.time.push_back(v - t0);
  return a;
}

}  // namespace chiextract::batch
