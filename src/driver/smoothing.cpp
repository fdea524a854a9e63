#include "driver/smoothing.hpp"

#include <array>

namespace chiextract::detail {

namespace {

// Step of decade j = 1..6, a float constant added to the double SBASE.
constexpr std::array<float, 6> kDecadeStep = {0.1f, 0.01f, 0.001f, 0.0001f, 0.00001f, 0.000001f};

double stepped(double sbase, int nstep, int j) {
  return sbase + static_cast<double>(nstep) * static_cast<double>(kDecadeStep[j - 1]);
}

}  // namespace

void raise_smoothing(double& s, double sbase, int& nstep, int j) {
  ++nstep;
  if (j >= 1 && j <= 6) s = stepped(sbase, nstep, j);
}

void step_back_smoothing(double& s, double sbase, int& nstep, int j) {
  --nstep;
  if (j >= 1 && j <= 4) s = stepped(sbase, nstep, j);
}

}  // namespace chiextract::detail
