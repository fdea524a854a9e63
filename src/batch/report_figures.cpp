#include "batch/report_figures.hpp"

#include "io/format.hpp"

namespace chiextract::batch {

using detail::general_text;

// Round tick positions over [lo, hi]: steps of 1, 2 or 5 times a power of 10.
std::vector<double> ticks(double lo, double hi) {
  std::vector<double> out;
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / kTicks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (const double m : {2.0, 5.0, 10.0})
    if (raw > step) step = m * power;
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return out;
}

std::string tick_label(double v, bool log) {
  return log ? general_text(std::pow(10.0, v), 6) : general_text(v, 4);
}

}  // namespace chiextract::batch
