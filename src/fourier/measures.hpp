#pragma once
// The modulus of the transform and the measures the search steers by.
#include <span>

namespace chiextract::detail {

inline constexpr int kModulusPoints = 408;  // R up to 407 x pi/128, just under 10 A

struct TransformMeasures {
  float HR = 0;     // mean modulus of points 1..21 (R below 0.5 A)
  float HM = 0;     // largest modulus of points 40..204 (the main peak)
  float HN = 0;     // mean modulus of points 368..408 (the far-end floor)
  float HMLIM = 0;  // 0.05 x HM
  float HRDIF = 0;  // HR - HN
};

// out[i] = sqrtf(re[i]^2 + im[i]^2) in float, for the first out.size() points.
void modulus(std::span<const float> re, std::span<const float> im, std::span<float> out);

// The five measures of the modulus f, with float running sums in index order.
TransformMeasures transform_measures(std::span<const float, kModulusPoints> f);

}  // namespace chiextract::detail
