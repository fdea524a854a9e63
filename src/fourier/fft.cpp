#include "fourier/fft.hpp"

#include <cassert>
#include <utility>

#include "fourier/fft_real_input.hpp"
#include "fourier/fft_stages.hpp"
#include "fourier/fft_tables.hpp"

namespace chiextract::detail {

namespace radix2 {
namespace {

// From the butterflies' bit-reversed order to natural order, for the first
// `count` elements: element q takes element bit_reverse(q, m). With count
// == n every element is exchanged with its partner; below n an element
// whose partner lies at or beyond count only takes it (what it held belongs
// there, where nobody reads).
void reorder(int n, int m, int count, float* re, float* im) {
  if (count == n && m == kTransformStages) {
    for (const auto& [k, k2] : kIndex.pairs) {
      std::swap(re[k], re[k2]);
      std::swap(im[k], im[k2]);
    }
    return;
  }
  const int shift = kTransformStages - m;
  for (int k = 0; k < count; ++k) {
    const int k2 = kIndex.reversed[k] >> shift;
    if (k2 >= count) {
      re[k] = re[k2];
      im[k] = im[k2];
    } else if (k2 > k) {
      std::swap(re[k], re[k2]);
      std::swap(im[k], im[k2]);
    }
  }
}

// The transform of a real input, +0 from `support` on (those elements and
// every imaginary part are not read), or of any complex input (support <
// 0); the stages a real input's zeros decide are formed at once, up to the
// stages the W x W blocks take.
// The first `count` elements come out in natural order.
template <class V>
[[gnu::always_inline]] inline void transform_from(int n, int count, int support, float* re,
                                                  float* im) {
  constexpr int W = kLanes<V>;
  const int m = log2_of_size(n);
  if (support < 0) {
    transform<V>(n, n / 2, count, re, im);
  } else {
    const int t = zero_stages(n, support, m - log2_of<W>());
    spread_real_input<V>(n, t, support, re, im);
    if (t < m) transform<V>(n, n >> (t + 1), count, re, im);
  }
  // A head of the vector blocks is in order already.
  if (W == 1 || count == n) reorder(n, m, count, re, im);
}

// One function per instruction set, each taking its widest vectors where
// the size allows and the narrower ones below.
void fft_sse2(int n, int count, int support, float* re, float* im) {
  if (n >= kLanes<F4> * kLanes<F4>)
    transform_from<F4>(n, count, support, re, im);
  else
    transform_from<float>(n, count, support, re, im);
}

__attribute__((target("avx2"))) void fft_avx2(int n, int count, int support, float* re,
                                              float* im) {
  if (n >= kLanes<F8> * kLanes<F8>)
    transform_from<F8>(n, count, support, re, im);
  else
    fft_sse2(n, count, support, re, im);
}

__attribute__((target("avx512f"))) void fft_avx512(int n, int count, int support, float* re,
                                                  float* im) {
  if (n >= kLanes<F16> * kLanes<F16>)
    transform_from<F16>(n, count, support, re, im);
  else
    fft_avx2(n, count, support, re, im);
}

// A complex input (support < 0) or a real one, +0 from `support` on.
void transform_on(SimdPath path, int n, [[maybe_unused]] int m, int count, int support, std::span<float> re,
                  std::span<float> im) {
  assert(m >= 1 && m <= kTransformStages && n == (1 << m) && count >= 0 && count <= n);
  assert(support <= n && m == log2_of_size(n));
  assert(re.size() >= static_cast<std::size_t>(n) && im.size() >= static_cast<std::size_t>(n));
  assert(simd_path_supported(path));
  switch (path) {
    case SimdPath::sse2: fft_sse2(n, count, support, re.data(), im.data()); break;
    case SimdPath::avx2: fft_avx2(n, count, support, re.data(), im.data()); break;
    case SimdPath::avx512: fft_avx512(n, count, support, re.data(), im.data()); break;
  }
}

// Every element of a complex input is read.
constexpr int kComplexInput = -1;

}  // namespace
}  // namespace radix2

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

void fft_head_on(SimdPath path, int n, int m, int count, int support, std::span<float> re,
                 std::span<float> im) {
  assert(support >= 0);
  radix2::transform_on(path, n, m, count, support, re, im);
}

void fft_head(int n, int m, int count, int support, std::span<float> re, std::span<float> im) {
  fft_head_on(simd_path(), n, m, count, support, re, im);
}

void fft_on(SimdPath path, int n, int m, std::span<float> re, std::span<float> im) {
  radix2::transform_on(path, n, m, n, radix2::kComplexInput, re, im);
}

void fft(int n, int m, std::span<float> re, std::span<float> im) {
  fft_on(simd_path(), n, m, re, im);
}

}  // namespace chiextract::detail
