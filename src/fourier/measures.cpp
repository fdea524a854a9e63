#include "fourier/measures.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace chiextract::detail {

// Four points at once with SSE2 (every x86-64 has it): the same rounded
// squares, sum and correctly rounded square root as the scalar tail, and
// no errno test, which keeps std::sqrt from being vectorised.
void modulus(std::span<const float> re, std::span<const float> im, std::span<float> out) {
  constexpr std::size_t kLanes = 4;
  std::size_t i = 0;
  for (; i + kLanes <= out.size(); i += kLanes) {
    const __m128 r = _mm_loadu_ps(re.data() + i);
    const __m128 m = _mm_loadu_ps(im.data() + i);
    _mm_storeu_ps(out.data() + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(m, m))));
  }
  for (; i < out.size(); ++i) out[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
}

int peak_row(std::span<const float> f) {
  int peak = kPeakSpan.first - 1;
  const int end = std::min(kPeakSpan.last, static_cast<int>(f.size()));
  for (int row = kPeakSpan.first; row < end; ++row)
    if (f[row] >= f[peak]) peak = row;
  return peak;
}

TransformMeasures transform_measures(std::span<const float, kModulusPoints> f) {
  // Points counted from 1, as the spans give them.
  TransformMeasures m;
  float hr = 0.0f;
  for (int i = kLowRSpan.first; i <= kLowRSpan.last; ++i) hr += f[i - 1];
  m.HR = hr / static_cast<float>(kLowRSpan.count());
  m.HM = f[peak_row(f)];
  float hn = 0.0f;
  for (int i = kFloorSpan.first; i <= kFloorSpan.last; ++i) hn += f[i - 1];
  m.HN = hn / static_cast<float>(kFloorSpan.count());
  m.HRDIF = m.HR - m.HN;
  m.HMLIM = m.HM * 0.05f;
  return m;
}

}  // namespace chiextract::detail
