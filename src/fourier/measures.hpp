#pragma once
// The modulus of the transform and the measures the search steers by.
#include <span>

namespace chiextract::detail {

// The points of the modulus a measure is taken over, counted from 1; point
// p lies at R = (p - 1) pi/128 A. r_from and r_to are the R the figures
// label the span with (0 to 0.49, 0.96 to 4.98, 9 to 10 A).
struct MeasureSpan {
  int first, last;
  double r_from, r_to;
  constexpr int count() const { return last - first + 1; }
};
inline constexpr MeasureSpan kLowRSpan{1, 21, 0.0, 0.49};      // HR: R 0 to 0.491 A
inline constexpr MeasureSpan kPeakSpan{40, 204, 0.96, 4.98};   // HM: R 0.957 to 4.982 A
inline constexpr MeasureSpan kFloorSpan{368, 408, 9.0, 10.0};  // HN: R 9.007 to 9.989 A

inline constexpr int kModulusPoints = kFloorSpan.last;  // R up to 407 x pi/128, just under 10 A

struct TransformMeasures {
  float HR = 0;     // mean modulus over kLowRSpan (R below 0.5 A)
  float HM = 0;     // largest modulus over kPeakSpan (the main peak)
  float HN = 0;     // mean modulus over kFloorSpan (the far-end floor)
  float HMLIM = 0;  // 0.05 x HM
  float HRDIF = 0;  // HR - HN
};

// out[i] = sqrtf(re[i]^2 + im[i]^2) in float, for the first out.size() points.
void modulus(std::span<const float> re, std::span<const float> im, std::span<float> out);

// The row of the main peak in a modulus held from row 0 (point 1): the last
// row of kPeakSpan that holds its largest value, the one HM is taken from.
// Only the rows f holds are searched (kPeakSpan.first - 1 when it holds
// none); a NaN never wins over a number, nor a number over a NaN first row.
int peak_row(std::span<const float> f);

// The five measures of the modulus f, with float running sums in index order.
TransformMeasures transform_measures(std::span<const float, kModulusPoints> f);

}  // namespace chiextract::detail
