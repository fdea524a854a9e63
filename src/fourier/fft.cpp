#include "fourier/fft.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr float kTwoPi = 6.28318f;  // two pi as the transform uses it
constexpr int kMaxStages = 11;      // 2048 points
constexpr int kMaxPoints = 1 << kMaxStages;

struct Twiddle {
  float c, s;
};

// Immutable tables for the largest transform, built once:
// - twiddle[TW] = cosf/sinf of 6.28318f x TW / 2048, made with exactly the
//   butterfly's expression. For n = 2048 / 2^s the butterfly's angle
//   6.28318f x TW / n is bit for bit the angle of TW x 2^s here (scaling by
//   powers of two is exact in binary), so one table serves every n.
// - reversed[v] = bit_reverse(v, 11); bit_reverse(v, m) is reversed[v] >> (11 - m).
struct FftTables {
  std::array<Twiddle, kMaxPoints / 2> twiddle;
  std::array<std::uint16_t, kMaxPoints> reversed;
};

FftTables make_tables() {
  FftTables t;
  for (int tw = 0; tw < kMaxPoints / 2; ++tw) {
    const float angle = kTwoPi * static_cast<float>(tw) / static_cast<float>(kMaxPoints);
    t.twiddle[tw] = {std::cos(angle), std::sin(angle)};
  }
  for (int v = 0; v < kMaxPoints; ++v)
    t.reversed[v] = static_cast<std::uint16_t>(bit_reverse(v, kMaxStages));
  return t;
}

const FftTables& fft_tables() {
  static const FftTables tables = make_tables();
  return tables;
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
  const FftTables& t = fft_tables();
  const int shift = kMaxStages - m;

  // Stage by stage, half-length n2 = 2^nu1 from n/2 down to 1. Within a
  // group of n2 butterflies the twiddle exponent TW = bit_reverse(BASE /
  // 2^nu1, m) is the same for every BASE, so it is looked up once a group.
  int nu1 = m - 1;
  for (int n2 = n / 2; n2 >= 1; n2 /= 2, --nu1) {
    for (int group = 0; group < n; group += 2 * n2) {
      const int tw = t.reversed[group >> nu1] >> shift;
      const Twiddle w = t.twiddle[tw << shift];
      for (int k1 = group; k1 < group + n2; ++k1) {
        const int k2 = k1 + n2;
        const float tr = re[k2] * w.c - im[k2] * w.s;
        const float ti = im[k2] * w.c + re[k2] * w.s;
        re[k2] = re[k1] - tr;
        im[k2] = im[k1] - ti;
        re[k1] = re[k1] + tr;
        im[k1] = im[k1] + ti;
      }
    }
  }

  // Natural order out.
  for (int i = 0; i < n; ++i) {
    const int i2 = t.reversed[i] >> shift;
    if (i2 > i) {
      std::swap(re[i], re[i2]);
      std::swap(im[i], im[i2]);
    }
  }
}
