#pragma once
// What PARFILE's values alone decide of a run's set-up, and which of the
// run's refusals they meet, found once for the run and for those (such as
// the preparation) that must predict its refusals before writing PARFILE.
#include <array>

#include "io/input_files.hpp"

namespace chiextract::detail {

// Fewer grid points than this in the analysis range are refused.
inline constexpr int kFewestRangePoints = 3;

struct ParameterCheck {
  // The set-up the values decide.
  bool KSCALE = false;       // the limits are k values (X2 <= 25), else energies in eV
  float KMIN = 0, KMAX = 0;  // the analysis range, 1/A
  int N0 = 0, NTOP = 0;      // grid points (from 1) nearest KMIN and KMAX
  int NR = 0;                // analysis points, NTOP - N0
  std::array<float, 4> WIN{};  // window corners, 1/A (meaningless when a window fault is found)

  // The refusals met; each caller words them and meets them in its own order.
  bool too_few_points = false;         // NR < kFewestRangePoints
  const char* negative_limit = nullptr;  // energy scale: the first of X1, XX1, XX2 below 0
  float negative_value = 0;              // its value
  bool window_out_of_order = false;    // XX1 > XX2
  bool flat_outside = false;           // FLAT not within 0 to 1
  bool unbounded_power = false;        // KPOWER < 0 and the window starts at k <= 0
};

// The conversions of the set-up, all in float: k = 0.51239 sqrt(E) on the
// energy scale; the window's taper (1 - FLAT)/2 of its width on each side.
// Checks the values against the refusals above and nothing else (finite
// values and the data are the callers' to check).
ParameterCheck check_parameters(const ParameterRecord& par);

}  // namespace chiextract::detail
