#pragma once
// The first stages of the transform of a real input that is +0 from some
// element on, formed at once from what their butterflies make of the zeros.
#include <algorithm>
#include <array>

#include "fourier/fft_tables.hpp"
#include "simd/vectors.hpp"

namespace chiextract::detail::radix2 {

// A real input that is +0 from `support` on: while a stage's half-length
// n2 is at least support, each group holds its data in its first support
// elements and pairs them with +0s, so that its butterflies add to each
// element, and subtract from it into its partner, the product of +0 and
// the twiddle: a zero of some sign, which leaves every value but a zero as
// it is; a +0 stays +0 whatever zero meets it, and so does every imaginary
// part. After t such stages element j therefore holds x(j mod P) + z(j)
// (P = n / 2^t), where z(j) is what the stages make of a -0 there, and
// every imaginary part is +0.
inline constexpr int kMaxZeroStages = kTransformStages;

// z for the first t stages of an n-point transform.
void make_zero_signs(int n, int t, float* z);

// The z of a 2048-point transform after t stages, each made once, when it
// is first asked for.
const float* zero_signs(int t);

// The stages of half-length n2 >= support of an n-point transform, at most
// `limit`.
int zero_stages(int n, int support, int limit);

// The state of a real input (re, +0 from `support` on and not read there)
// after its first t stages, in place: element j = x(j mod P) + z(j), every
// imaginary part +0. The other groups are made first, from group 0's
// elements, which become their own last.
template <class V>
[[gnu::always_inline]] inline void spread_real_input(int n, int t, int support, float* re,
                                                     float* im) {
  constexpr int W = kLanes<V>;
  std::array<float, kTransformPoints> local;
  const float* z = zero_signs(t);
  if (n != kTransformPoints) {
    make_zero_signs(n, t, local.data());
    z = local.data();
  }
  const int p = n >> t;
  std::fill(re + support, re + p, 0.0f);
  const V zero{};
  for (int g = (1 << t) - 1; g >= 0; --g) {
    const int base = g * p;
    int o = 0;
    for (; p >= W && o < p; o += W) {
      V x, zj;
      load(x, re + o);
      load(zj, z + base + o);
      store(re + base + o, x + zj);
      store(im + base + o, zero);
    }
    for (; o < p; ++o) {
      re[base + o] = re[o] + z[base + o];
      im[base + o] = 0.0f;
    }
  }
}

}  // namespace chiextract::detail::radix2
