#pragma once
// The scale of a run's spectrum: its abscissae are energies in eV when the
// run's X2 is above 25, else k in 1/A.
#include "chiextract/chiextract.hpp"

namespace chiextract::figures {

inline bool energy_scale(const chiextract::Reduction& run) {
  return run.parameters.X2 > kScaleLimit;
}

}  // namespace chiextract::figures
