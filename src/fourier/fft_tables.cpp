#include "fourier/fft_tables.hpp"

#include <cmath>

namespace chiextract::detail::radix2 {

namespace {

// Two pi as the twiddles take it: twice the programs' 3.14159, which is
// the float nearest 6.28318 (doubling is exact).
constexpr float kTwoPi = 2.0f * kPi;
static_assert(kTwoPi == 6.28318f);

FftTables make_tables() {
  FftTables t;
  for (int g = 0; g < kMaxGroups; ++g) {
    const float angle =
        kTwoPi * static_cast<float>(kIndex.reversed[2 * g]) / static_cast<float>(kTransformPoints);
    t.group[g] = {std::cos(angle), std::sin(angle)};
  }
  return t;
}

}  // namespace

const FftTables& fft_tables() {
  static const FftTables tables = make_tables();
  return tables;
}

}  // namespace chiextract::detail::radix2
