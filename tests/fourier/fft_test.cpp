#include "fourier/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace chiextract::detail {

namespace {

struct BitReverseCase { int value, bits, expected; };

TEST(BitReverse, KeepsOnlyTheLowBitsReversed) {
  const BitReverseCase cases[] = {
      {1, 11, 1024},  // lowest bit becomes the highest of 11
      {6, 3, 3},      // 110 -> 011
      {13, 3, 5},     // 1101: bits above the low three are dropped
      {5, 0, 0},      // no bits: zero
      {2047, 11, 2047},
      {1024, 11, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " over " << c.bits << " bits");
    EXPECT_EQ(bit_reverse(c.value, c.bits), c.expected);
  }
}

struct Signal {
  std::vector<float> re, im;
  explicit Signal(int n) : re(n, 0.0f), im(n, 0.0f) {}
};

// Reproducible values in [-1, 1).
Signal fixed_signal(int n, bool real_only) {
  Signal x(n);
  std::uint32_t state = 987654321u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state / 2147483648.0 - 1.0);
  };
  for (int j = 0; j < n; ++j) {
    x.re[j] = next();
    x.im[j] = real_only ? 0.0f : next();
  }
  return x;
}

struct Spectrum {
  std::vector<double> re, im;
};

// The O(n^2) sum in double with the same 6.28318 for two pi and the angle
// taken for (j q mod n).
Spectrum direct_dft(const Signal& x) {
  const int n = static_cast<int>(x.re.size());
  Spectrum X{std::vector<double>(n), std::vector<double>(n)};
  for (int q = 0; q < n; ++q) {
    double sr = 0, si = 0;
    for (int j = 0; j < n; ++j) {
      const double a = double(6.28318f) * static_cast<double>((static_cast<long>(j) * q) % n) / n;
      const double c = std::cos(a), s = std::sin(a);
      sr += x.re[j] * c - x.im[j] * s;
      si += x.re[j] * s + x.im[j] * c;
    }
    X.re[q] = sr;
    X.im[q] = si;
  }
  return X;
}

constexpr int kN = 2048, kM = 11;

TEST(Fft, ImpulsesAndZeros) {
  {
    SCOPED_TRACE("all zero");
    Signal x(kN);
    fft(kN, kM, x.re, x.im);
    for (int q = 0; q < kN; ++q) {
      ASSERT_EQ(x.re[q], 0.0f) << "q=" << q;
      ASSERT_EQ(x.im[q], 0.0f) << "q=" << q;
    }
  }
  {
    // Every butterfly adds or subtracts a zero: exact.
    SCOPED_TRACE("impulse at element 1");
    Signal x(kN);
    x.re[0] = 1.0f;
    fft(kN, kM, x.re, x.im);
    for (int q = 0; q < kN; ++q) {
      ASSERT_EQ(x.re[q], 1.0f) << "q=" << q;
      ASSERT_EQ(x.im[q], 0.0f) << "q=" << q;
    }
  }
  {
    // x(1) = 1 gives exp(+i 2 pi q / N): the sign of the exponent. The
    // phase error of 6.28318 grows to 5.3e-6 at the top, plus float
    // rounding over 11 stages: 2e-5.
    SCOPED_TRACE("impulse at element 2");
    Signal x(kN);
    x.re[1] = 1.0f;
    fft(kN, kM, x.re, x.im);
    for (int q = 0; q < kN; ++q) {
      SCOPED_TRACE(testing::Message() << "q=" << q);
      const double a = 2 * std::numbers::pi * q / kN;
      EXPECT_NEAR(x.re[q], std::cos(a), 2e-5);
      EXPECT_NEAR(x.im[q], std::sin(a), 2e-5);
      if (q >= 1 && q < kN / 2) {
        EXPECT_GT(x.im[q], 0.0f);
      }
    }
  }
}

TEST(Fft, FirstElementIsThePlainSum) {
  // Small integers: every partial sum is exact, whatever the order.
  Signal x(kN);
  float sum_re = 0, sum_im = 0;
  for (int j = 0; j < kN; ++j) {
    x.re[j] = static_cast<float>(j % 7 - 3);
    x.im[j] = static_cast<float>(j % 5 - 1);
    sum_re += x.re[j];
    sum_im += x.im[j];
  }
  fft(kN, kM, x.re, x.im);
  EXPECT_EQ(x.re[0], sum_re);
  EXPECT_EQ(x.im[0], sum_im);
}

TEST(Fft, RealInputIsConjugateSymmetric) {
  auto x = fixed_signal(kN, true);
  fft(kN, kM, x.re, x.im);
  // |X| reaches ~67 for this input. The butterflies take 6.28318 for two pi
  // but subtract exactly (a phase of exactly pi), so terms pick up phase
  // errors of up to ~3e-5 rad: X(N-q) and conj X(q) differ by up to 9e-4
  // here, against tens for a wrong sign or index.
  for (int q = 1; q < kN; ++q) {
    SCOPED_TRACE(testing::Message() << "q=" << q);
    EXPECT_NEAR(x.re[kN - q], x.re[q], 3e-3);
    EXPECT_NEAR(x.im[kN - q], -x.im[q], 3e-3);
  }
}

struct DftCase {
  int n, m;
  double tol;
};

TEST(Fft, MatchesDirectSumInDouble) {
  // Only float rounding and the way the butterflies use 6.28318 differ
  // from the direct sum (a butterfly subtracts exactly, where the direct
  // sum uses exp(i 3.14159012)): measured up to 3e-5 at n = 64 (|X| up to
  // 16) and 7e-4 at n = 2048 (|X| up to 97). The tolerances still catch a
  // wrong sign, index or twiddle by orders of magnitude.
  const DftCase cases[] = {{64, 6, 1e-4}, {2048, 11, 3e-3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n);
    const auto x = fixed_signal(c.n, false);
    auto y = x;
    fft(c.n, c.m, y.re, y.im);
    const auto ref = direct_dft(x);
    for (int q = 0; q < c.n; ++q) {
      EXPECT_NEAR(y.re[q], ref.re[q], c.tol) << "q=" << q;
      EXPECT_NEAR(y.im[q], ref.im[q], c.tol) << "q=" << q;
    }
  }
}

}  // namespace

}  // namespace chiextract::detail
