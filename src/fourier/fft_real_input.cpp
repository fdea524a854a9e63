#include "fourier/fft_real_input.hpp"

#include <mutex>

namespace chiextract::detail::radix2 {

namespace {

// z after the stage of half-length n2 of an n-point transform, from z
// before it, in place, with the butterflies' own expressions: each
// group's K2 element takes its K1 element less the twiddled +0, the K1
// element the same plus it.
void zero_signs_stage(int n, int n2, float* z) {
  const FftTables& tables = fft_tables();
  for (int g = 0; g < n / (2 * n2); ++g) {
    const Twiddle w = tables.group[g];
    const float tr = 0.0f * w.c - 0.0f * w.s;
    for (int k = g * 2 * n2; k < g * 2 * n2 + n2; ++k) {
      const float v = z[k];
      z[k] = v + tr;
      z[k + n2] = v - tr;
    }
  }
}

}  // namespace

void make_zero_signs(int n, int t, float* z) {
  std::fill(z, z + n, -0.0f);
  for (int stage = 0, n2 = n / 2; stage < t; ++stage, n2 /= 2) zero_signs_stage(n, n2, z);
}

const float* zero_signs(int t) {
  static std::array<std::array<float, kTransformPoints>, kMaxZeroStages + 1> after;
  static std::array<std::once_flag, kMaxZeroStages + 1> made;
  std::call_once(made[t], [t] { make_zero_signs(kTransformPoints, t, after[t].data()); });
  return after[t].data();
}

int zero_stages(int n, int support, int limit) {
  int t = 0;
  while (t < limit && (n >> (t + 1)) >= support) ++t;
  return t;
}

}  // namespace chiextract::detail::radix2
