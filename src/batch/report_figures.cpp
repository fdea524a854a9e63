/*
 * Places the trend figures' ticks and labels their values; on a log scale 10 is raised to the
 * value first, so 2 reads as 100.
 */
#include "batch/report_figures.hpp"

#include "batch/text_routines.hpp"
#include "figures/axis.hpp"
#include "io/fields.hpp"

namespace chiextract::batch {

std::vector<double> ticks(double lo, double hi) { return figures::fixed_axis(lo, hi, kTicks).ticks; }

std::string tick_label(double v, bool log) {
  return log ? general_text(std::pow(10.0, v), 6) : general_text(v, 4);
}

std::string axis_label(double v, bool log) { return log ? general_text(std::pow(10.0, v), 3) : tick_label(v, false); }

}  // namespace chiextract::batch
