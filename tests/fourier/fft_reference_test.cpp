// The table-driven transform against the butterfly loop written out
// literally: a cosine and a sine and a bit reversal for every butterfly.
// Both must give the same bits, for every size the transform accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fourier/fft.hpp"

namespace {

void literal_fft(int n, int m, std::vector<float>& xr, std::vector<float>& xi) {
  int n2 = n / 2, nu1 = m - 1, base = 0;
  for (int stage = 0; stage < m; ++stage) {
    do {
      for (int b = 0; b < n2; ++b) {
        const int tw = bit_reverse(base / (1 << nu1), m);
        const float angle = 6.28318f * static_cast<float>(tw) / static_cast<float>(n);
        const float tc = std::cos(angle), ts = std::sin(angle);
        const int k1 = base, k2 = k1 + n2;
        const float tr = xr[k2] * tc - xi[k2] * ts;
        const float ti = xi[k2] * tc + xr[k2] * ts;
        xr[k2] = xr[k1] - tr;
        xi[k2] = xi[k1] - ti;
        xr[k1] = xr[k1] + tr;
        xi[k1] = xi[k1] + ti;
        ++base;
      }
      base += n2;
    } while (base < n);
    base = 0;
    --nu1;
    n2 /= 2;
  }
  for (int i = 0; i < n; ++i) {
    const int i2 = bit_reverse(i, m);
    if (i2 > i) {
      std::swap(xr[i], xr[i2]);
      std::swap(xi[i], xi[i2]);
    }
  }
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(Fft, BitIdenticalToTheLiteralButterflyLoopAtEverySize) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int m = 1; m <= 11; ++m) {
    const int n = 1 << m;
    SCOPED_TRACE(testing::Message() << "n=" << n);
    std::vector<float> re(n), im(n);
    for (int i = 0; i < n; ++i) re[i] = dist(gen), im[i] = dist(gen);
    auto ref_re = re, ref_im = im;
    fft(n, m, re, im);
    literal_fft(n, m, ref_re, ref_im);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(same_bits(re[i], ref_re[i])) << "re " << i << ": " << re[i] << " vs " << ref_re[i];
      ASSERT_TRUE(same_bits(im[i], ref_im[i])) << "im " << i << ": " << im[i] << " vs " << ref_im[i];
    }
  }
}
