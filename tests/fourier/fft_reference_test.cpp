// The table-driven transform against the butterfly loop written out
// literally: a cosine and a sine and a bit reversal for every butterfly.
// Both must give the same bits, for every size the transform accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fourier/fft.hpp"

namespace chiextract::detail {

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

// The same bits, any NaN matching any NaN: which of two NaN operands an
// addition or product passes on depends on the operand order the compiler
// picks for it, and every NaN prints alike.
bool same_value(float a, float b) { return (std::isnan(a) && std::isnan(b)) || same_bits(a, b); }

// Random values of every kind the transform can meet: ordinary values of
// many magnitudes, both zeros, subnormals, infinities and NaN, so that a
// path that skipped or reordered an operation shows in some bit.
float mixed_value(std::mt19937& gen) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 39), exponent(-40, 40);
  switch (kind(gen)) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return unit(gen) * 1e-40f;
    case 3: return std::numeric_limits<float>::infinity();
    case 4: return -std::numeric_limits<float>::infinity();
    case 5: return std::numeric_limits<float>::quiet_NaN();
    default: return std::ldexp(unit(gen), exponent(gen));
  }
}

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

TEST(Fft, EveryProcessorPathBitIdenticalToTheLiteralLoop) {
  // Each path the processor supports, at every size, on inputs that are
  // zero-padded as a run's are and on inputs of every kind.
  std::mt19937 gen(11);
  for (const SimdPath path : kSimdPaths) {
    if (!simd_path_supported(path)) continue;
    for (int m = 1; m <= 11; ++m) {
      const int n = 1 << m;
      for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << simd_path_name(path) << " n=" << n << " trial " << trial);
        std::vector<float> re(n, 0.0f), im(n, 0.0f);
        const int filled = trial % 2 == 0 ? n : std::max(1, n / 6);
        for (int i = 0; i < filled; ++i) {
          re[i] = mixed_value(gen);
          if (trial % 4 != 0) im[i] = mixed_value(gen);
        }
        auto ref_re = re, ref_im = im;
        fft_on(path, n, m, re, im);
        literal_fft(n, m, ref_re, ref_im);
        for (int i = 0; i < n; ++i) {
          ASSERT_TRUE(same_value(re[i], ref_re[i])) << "re " << i << ": " << re[i] << " vs " << ref_re[i];
          ASSERT_TRUE(same_value(im[i], ref_im[i])) << "im " << i << ": " << im[i] << " vs " << ref_im[i];
        }
      }
    }
  }
}

TEST(FftHead, FirstElementsBitIdenticalToTheLiteralLoopOnEveryPath) {
  // Counts from none to all, the modulus's 408 among them; real inputs
  // zero from a support on (signed zeros and special values below it), as
  // a zero-padded signal is, and real inputs of any kind (support n). What
  // the arrays hold where the input is taken as +0 is never read.
  std::mt19937 gen(23);
  for (const SimdPath path : kSimdPaths) {
    if (!simd_path_supported(path)) continue;
    for (int m = 1; m <= 11; ++m) {
      const int n = 1 << m;
      for (const int count : {0, 1, n / 3, n / 2, n / 2 + 1, n - 1, n, 408}) {
        for (const int support : {0, 1, 3, n / 16, n / 8 + 1, n / 8 + 10, 3 * n / 16 + 1, n / 4, n / 2, n}) {
          if (count > n || support > n) continue;
          SCOPED_TRACE(testing::Message() << simd_path_name(path) << " n=" << n << " count="
                                          << count << " support=" << support);
          std::vector<float> re(n, 0.0f), im(n, 0.0f);
          for (int i = 0; i < support; ++i) re[i] = mixed_value(gen);
          auto ref_re = re, ref_im = im;
          for (int i = support; i < n; ++i) re[i] = mixed_value(gen);
          for (int i = 0; i < n; ++i) im[i] = mixed_value(gen);
          fft_head_on(path, n, m, count, support, re, im);
          literal_fft(n, m, ref_re, ref_im);
          for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(same_value(re[i], ref_re[i])) << "re " << i;
            ASSERT_TRUE(same_value(im[i], ref_im[i])) << "im " << i;
          }
        }
      }
    }
  }
}

}  // namespace chiextract::detail
