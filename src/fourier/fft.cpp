#include "fourier/fft.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <utility>

namespace {

constexpr float kTwoPi = 6.28318f;  // two pi as the transform uses it
constexpr int kMaxStages = 11;      // 2048 points
constexpr int kMaxTwiddles = (1 << kMaxStages) / 2;

struct Twiddle {
  float c, s;
};

// cosf/sinf of 6.28318f x TW / n for TW = 0 .. n/2 - 1, each made with
// exactly the butterfly's expression, so a lookup gives the bits a direct
// evaluation would (n/2 cosines instead of m n/2).
void make_twiddles(int n, std::span<Twiddle> table) {
  for (int tw = 0; tw < n / 2; ++tw) {
    const float angle = kTwoPi * static_cast<float>(tw) / static_cast<float>(n);
    table[tw] = {std::cos(angle), std::sin(angle)};
  }
}

}  // namespace

int bit_reverse(int ival, int nu) {
  int rev = 0;
  int q = ival;
  for (int i = 0; i < nu; ++i) {
    const int half = q / 2;
    rev = 2 * rev + (q - 2 * half);
    q = half;
  }
  return rev;
}

void fft(int n, int m, std::span<float> re, std::span<float> im) {
  assert(m >= 1 && m <= kMaxStages && n == (1 << m));
  assert(re.size() >= static_cast<std::size_t>(n) && im.size() >= static_cast<std::size_t>(n));
  std::array<Twiddle, kMaxTwiddles> twiddles;
  make_twiddles(n, twiddles);

  int n2 = n / 2;
  int nu1 = m - 1;
  for (int stage = 0; stage < m; ++stage) {
    for (int base = 0; base < n; base += n2) {
      for (int b = 0; b < n2; ++b, ++base) {
        const int tw = bit_reverse(base >> nu1, m);
        const float tc = twiddles[tw].c;
        const float ts = twiddles[tw].s;
        const int k1 = base;
        const int k2 = k1 + n2;
        const float tr = re[k2] * tc - im[k2] * ts;
        const float ti = im[k2] * tc + re[k2] * ts;
        re[k2] = re[k1] - tr;
        im[k2] = im[k1] - ti;
        re[k1] = re[k1] + tr;
        im[k1] = im[k1] + ti;
      }
    }
    --nu1;
    n2 /= 2;
  }

  for (int i = 0; i < n; ++i) {
    const int i2 = bit_reverse(i, m);
    if (i2 > i) {
      std::swap(re[i], re[i2]);
      std::swap(im[i], im[i2]);
    }
  }
}
