#include "fourier/fft.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "chiextract/constants.hpp"
#include "simd/vectors.hpp"

namespace chiextract::detail {

namespace {

// Two pi as the twiddles take it: twice the programs' 3.14159, which is
// the float nearest 6.28318 (doubling is exact).
constexpr float kTwoPi = 2.0f * kPi;
static_assert(kTwoPi == 6.28318f);
constexpr int kMaxGroups = kTransformPoints / 2;
// 2048 indices less the 2^6 = 64 that read the same reversed, in pairs.
constexpr int kReversedPairs = (kTransformPoints - 64) / 2;

// Vectors of 4, 8 and 16 floats, or one float.
template <class V>
constexpr int kLanes = kLanesOf<V, float>;

template <int W>
constexpr int log2_of() {
  int s = 0;
  while ((1 << s) < W) ++s;
  return s;
}

int log2_of_size(int n) {
  int s = 0;
  while ((1 << s) < n) ++s;
  return s;
}

struct Twiddle {
  float c, s;
};

// Twiddles of every group of every stage, for every size. In a stage of
// half-length n2 = 2^nu1 the butterflies of group G (elements from
// G x 2 n2) turn by 6.28318f x TW / n with TW = bit_reverse(2G, m); as
// 2048 / n is a power of two that angle is bit for bit the one of
// bit_reverse(2G, 11) / 2048, so group G has the same twiddle at every
// stage and size: group[G] = cosf/sinf of 6.28318f x bit_reverse(2G, 11) /
// 2048, made with exactly the butterfly's expression.
struct FftTables {
  std::array<Twiddle, kMaxGroups> group;
};

// The index tables, made by the compiler: reversed[v] = bit_reverse(v, 11),
// and the pairs (v, bit_reverse(v, 11)) with v below its reverse, in
// increasing v: the exchanges that put a 2048-point result in order.
struct IndexTables {
  std::array<std::uint16_t, kTransformPoints> reversed{};
  std::array<std::array<std::uint16_t, 2>, kReversedPairs> pairs{};
};

constexpr IndexTables make_index_tables() {
  IndexTables t;
  int pair = 0;
  for (int v = 0; v < kTransformPoints; ++v) {
    int rev = 0;
    for (int bit = 0; bit < kTransformStages; ++bit) rev |= ((v >> bit) & 1) << (kTransformStages - 1 - bit);
    t.reversed[v] = static_cast<std::uint16_t>(rev);
    if (rev > v) t.pairs[pair++] = {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(rev)};
  }
  return t;
}

constexpr IndexTables kIndex = make_index_tables();
static_assert(kIndex.pairs.back()[0] < kIndex.pairs.back()[1], "every pair filled");

// The last log2(W) stages of a W-lane transform run on W x W blocks
// transposed, lane j holding row j (elements j W .. j W + W - 1 of the
// block). c[l] and s[l] hold the twiddles of the stage n2 = 2^l in the
// order they are loaded: for block b, sub-group g of a row and lane j, the
// twiddle of group (b W + j) x W / (2 n2) + g.
template <int W>
struct LaneTables {
  std::array<std::array<float, kMaxGroups>, log2_of<W>()> c, s;
};

FftTables make_tables() {
  FftTables t;
  for (int g = 0; g < kMaxGroups; ++g) {
    const float angle =
        kTwoPi * static_cast<float>(kIndex.reversed[2 * g]) / static_cast<float>(kTransformPoints);
    t.group[g] = {std::cos(angle), std::sin(angle)};
  }
  return t;
}

const FftTables& fft_tables() {
  static const FftTables tables = make_tables();
  return tables;
}

template <int W>
LaneTables<W> make_lane_tables() {
  const FftTables& t = fft_tables();
  LaneTables<W> lt;
  for (int level = 0; level < log2_of<W>(); ++level) {
    const int subgroups = W / (2 << level);  // groups in a row of W
    int at = 0;
    for (int block = 0; block < kTransformPoints / (W * W); ++block)
      for (int g = 0; g < subgroups; ++g)
        for (int j = 0; j < W; ++j, ++at) {
          const Twiddle w = t.group[(block * W + j) * subgroups + g];
          lt.c[level][at] = w.c;
          lt.s[level][at] = w.s;
        }
  }
  return lt;
}

template <int W>
const LaneTables<W>& lane_tables() {
  static const LaneTables<W> tables = make_lane_tables<W>();
  return tables;
}

// One butterfly per lane, the scalar butterfly's operations in its order.
template <class V>
[[gnu::always_inline]] inline void butterfly(V& r1, V& i1, V& r2, V& i2, const V& c,
                                             const V& s) {
  const V tr = r2 * c - i2 * s;
  const V ti = i2 * c + r2 * s;
  r2 = r1 - tr;
  i2 = i1 - ti;
  r1 = r1 + tr;
  i1 = i1 + ti;
}

// Exchanges bit B of the row index with bit B of the lane index between
// rows lo (bit clear) and hi (bit set); over every bit it transposes.
template <class V, int B, std::size_t... I>
[[gnu::always_inline]] inline void exchange_bit(V& lo, V& hi, std::index_sequence<I...>) {
  constexpr int W = kLanes<V>;
  constexpr auto from_lo = [](int c) { return (c & B) ? W + c - B : c; };
  constexpr auto from_hi = [](int c) { return (c & B) ? W + c : c + B; };
  const V a = __builtin_shufflevector(lo, hi, from_lo(static_cast<int>(I))...);
  const V b = __builtin_shufflevector(lo, hi, from_hi(static_cast<int>(I))...);
  lo = a;
  hi = b;
}

template <class V, int B = 1>
[[gnu::always_inline]] inline void transpose(V* rows) {
  constexpr int W = kLanes<V>;
  if constexpr (B < W) {
    for (int i = 0; i < W; ++i)
      if ((i & B) == 0) exchange_bit<V, B>(rows[i], rows[i + B], std::make_index_sequence<W>());
    transpose<V, 2 * B>(rows);
  }
}

// The butterflies of the transform from the stage of half-length
// `first_n2` on (n / 2 for a whole transform), W = kLanes<V> at once (V =
// float: one), leaving the result in bit-reversed order.
// Stages of half-length n2 >= W run across the butterflies of a group;
// the last log2(W) stages run on W x W blocks, transposed so that the
// butterflies of a row's small groups pair whole vectors. Requires n >= W^2
// and first_n2 >= W / 2.
template <class V>
[[gnu::always_inline]] inline void last_stages(int n, int count, float* re, float* im);

template <class V>
[[gnu::always_inline]] inline void transform(int n, int first_n2, int count, float* re,
                                             float* im) {
  constexpr int W = kLanes<V>;
  const FftTables& t = fft_tables();
  int n2 = first_n2;
  // Two stages a pass while both run across whole vectors: stage n2 on
  // group G pairs k with k + n2 (twiddle of G), then stage n2/2 pairs k with
  // k + n2/2 (group 2G) and k + n2 with k + 3n2/2 (group 2G + 1); the four
  // elements of k go through both in registers.
  for (; n2 / 2 >= W; n2 /= 4) {
    const int q = n2 / 2;
    for (int g = 0; g < n / (2 * n2); ++g) {
      const int base = g * 2 * n2;
      V c, s, c0, s0, c1, s1;
      splat(c, t.group[g].c);
      splat(s, t.group[g].s);
      splat(c0, t.group[2 * g].c);
      splat(s0, t.group[2 * g].s);
      splat(c1, t.group[2 * g + 1].c);
      splat(s1, t.group[2 * g + 1].s);
      for (int k = base; k < base + q; k += W) {
        V ra, ia, rb, ib, rc, ic, rd, id;  // elements k, k + q, k + 2q, k + 3q
        load(ra, re + k);
        load(ia, im + k);
        load(rb, re + k + q);
        load(ib, im + k + q);
        load(rc, re + k + 2 * q);
        load(ic, im + k + 2 * q);
        load(rd, re + k + 3 * q);
        load(id, im + k + 3 * q);
        butterfly(ra, ia, rc, ic, c, s);
        butterfly(rb, ib, rd, id, c, s);
        butterfly(ra, ia, rb, ib, c0, s0);
        butterfly(rc, ic, rd, id, c1, s1);
        store(re + k, ra);
        store(im + k, ia);
        store(re + k + q, rb);
        store(im + k + q, ib);
        store(re + k + 2 * q, rc);
        store(im + k + 2 * q, ic);
        store(re + k + 3 * q, rd);
        store(im + k + 3 * q, id);
      }
    }
  }
  for (; n2 >= W; n2 /= 2) {
    for (int g = 0; g < n / (2 * n2); ++g) {
      const int base = g * 2 * n2;
      V c, s;
      splat(c, t.group[g].c);
      splat(s, t.group[g].s);
      for (int k1 = base; k1 < base + n2; k1 += W) {
        V r1, i1, r2, i2;
        load(r1, re + k1);
        load(i1, im + k1);
        load(r2, re + k1 + n2);
        load(i2, im + k1 + n2);
        butterfly(r1, i1, r2, i2, c, s);
        store(re + k1, r1);
        store(im + k1, i1);
        store(re + k1 + n2, r2);
        store(im + k1 + n2, i2);
      }
    }
  }
  if constexpr (W > 1) last_stages<V>(n, count, re, im);
}

// The last log2(W) stages, on W x W blocks transposed so that the
// butterflies of a row's small groups pair whole vectors. For a caller
// that reads only the first `count` elements (count < n) they end in
// natural order: a block's column c (after its transpose) holds the
// elements whose natural index is at least bit_reverse(c, log2 W) n / W,
// so only the columns below count are formed, and the butterflies (or
// their K2 halves) that none of them reads are left out; each lane of
// those columns then goes straight to its place in natural order, with no
// transpose back and no reordering. The places are filled in a copy, as
// they lie in blocks still to be read. With count == n every block is
// transposed back in place, in bit-reversed order.
template <class V>
[[gnu::always_inline]] inline void last_stages(int n, int count, float* re, float* im) {
  constexpr int W = kLanes<V>;
  constexpr int kLevels = log2_of<W>();
  const LaneTables<W>& lt = lane_tables<W>();
  const int shift = kTransformStages - log2_of_size(n);
  // Columns read after each level, as bits, from the last level back.
  std::array<unsigned, kLevels + 1> read_after{};
  const bool head = count < n;
  for (int c = 0; c < W; ++c) {
    int rev = 0;
    for (int bit = 0; bit < kLevels; ++bit) rev |= ((c >> bit) & 1) << (kLevels - 1 - bit);
    if (!head || rev * (n / W) < count) read_after[0] |= 1u << c;
  }
  for (int level = 0; level < kLevels; ++level) {
    const int n2 = 1 << level;
    unsigned before = 0;
    for (int e = 0; e < W; ++e)
      if ((e & n2) == 0 && (((read_after[level] >> e) & 1u) != 0 || ((read_after[level] >> (e + n2)) & 1u) != 0))
        before |= 1u << e | 1u << (e + n2);
    read_after[level + 1] = before;
  }
  std::array<float, kTransformPoints> head_re, head_im;
  alignas(64) float lanes_re[W], lanes_im[W];
  for (int block = 0; block < n / (W * W); ++block) {
    float* br = re + block * W * W;
    float* bi = im + block * W * W;
    V r[W], i[W];
    for (int j = 0; j < W; ++j) {
      load(r[j], br + j * W);
      load(i[j], bi + j * W);
    }
    transpose(r);
    transpose(i);
#pragma GCC unroll 4
    for (int level = kLevels - 1; level >= 0; --level) {
      const int n2 = 1 << level;
      const int subgroups = W / (2 * n2);
      const unsigned read = read_after[level];
#pragma GCC unroll 16
      for (int g = 0; g < subgroups; ++g) {
        const int at = (block * subgroups + g) * W;
        V c, s;
        load(c, lt.c[level].data() + at);
        load(s, lt.s[level].data() + at);
#pragma GCC unroll 16
        for (int e = g * 2 * n2; e < g * 2 * n2 + n2; ++e) {
          if (read >> (e + n2) & 1u) {
            butterfly(r[e], i[e], r[e + n2], i[e + n2], c, s);
          } else if (read >> e & 1u) {
            const V tr = r[e + n2] * c - i[e + n2] * s;
            const V ti = i[e + n2] * c + r[e + n2] * s;
            r[e] = r[e] + tr;
            i[e] = i[e] + ti;
          }
        }
      }
    }
    if (!head) {
      transpose(r);
      transpose(i);
      for (int j = 0; j < W; ++j) {
        store(br + j * W, r[j]);
        store(bi + j * W, i[j]);
      }
      continue;
    }
#pragma GCC unroll 16
    for (int c = 0; c < W; ++c) {
      if ((read_after[0] >> c & 1u) == 0) continue;
      store(lanes_re, r[c]);
      store(lanes_im, i[c]);
      for (int j = 0; j < W; ++j) {
        const int q = kIndex.reversed[block * W * W + j * W + c] >> shift;
        if (q < count) {
          head_re[q] = lanes_re[j];
          head_im[q] = lanes_im[j];
        }
      }
    }
  }
  if (head) {
    std::copy_n(head_re.begin(), count, re);
    std::copy_n(head_im.begin(), count, im);
  }
}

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

// A real input that is +0 from `support` on: while a stage's half-length
// n2 is at least support, each group holds its data in its first support
// elements and pairs them with +0s, so that its butterflies add to each
// element, and subtract from it into its partner, the product of +0 and
// the twiddle: a zero of some sign, which leaves every value but a zero as
// it is; a +0 stays +0 whatever zero meets it, and so does every imaginary
// part. After t such stages element j therefore holds x(j mod P) + z(j)
// (P = n / 2^t), where z(j) is what the stages make of a -0 there, and
// every imaginary part is +0.
constexpr int kMaxZeroStages = kTransformStages;

// z after the stage of half-length n2 of an n-point transform, from z
// before it, in place, with the butterflies' own expressions: each
// group's K2 element takes its K1 element less the twiddled +0, the K1
// element the same plus it.
void zero_signs_stage(int n, int n2, float* z) {
  const FftTables& tables = fft_tables();
  for (int g = 0; g < n / (2 * n2); ++g) {
    const Twiddle w = tables.group[g];
    const float tr = 0.0f * w.c - 0.0f * w.s;
    for (int k = g * 2 * n2; k < g * 2 * n2 + n2; ++k) {
      const float v = z[k];
      z[k] = v + tr;
      z[k + n2] = v - tr;
    }
  }
}

// z for the first t stages of an n-point transform.
void make_zero_signs(int n, int t, float* z) {
  std::fill(z, z + n, -0.0f);
  for (int stage = 0, n2 = n / 2; stage < t; ++stage, n2 /= 2) zero_signs_stage(n, n2, z);
}

// The z of a 2048-point transform after t stages, each made once, when it
// is first asked for.
const float* zero_signs(int t) {
  static std::array<std::array<float, kTransformPoints>, kMaxZeroStages + 1> after;
  static std::array<std::once_flag, kMaxZeroStages + 1> made;
  std::call_once(made[t], [t] { make_zero_signs(kTransformPoints, t, after[t].data()); });
  return after[t].data();
}

// The stages of half-length n2 >= support of an n-point transform, at most
// `limit`.
int zero_stages(int n, int support, int limit) {
  int t = 0;
  while (t < limit && (n >> (t + 1)) >= support) ++t;
  return t;
}

// The state of a real input (re, +0 from `support` on and not read there)
// after its first t stages, in place: element j = x(j mod P) + z(j), every
// imaginary part +0. The other groups are made first, from group 0's
// elements, which become their own last.
template <class V>
[[gnu::always_inline]] inline void spread_real_input(int n, int t, int support, float* re,
                                                     float* im) {
  constexpr int W = kLanes<V>;
  std::array<float, kTransformPoints> local;
  const float* z = zero_signs(t);
  if (n != kTransformPoints) {
    make_zero_signs(n, t, local.data());
    z = local.data();
  }
  const int p = n >> t;
  std::fill(re + support, re + p, 0.0f);
  const V zero{};
  for (int g = (1 << t) - 1; g >= 0; --g) {
    const int base = g * p;
    int o = 0;
    for (; p >= W && o < p; o += W) {
      V x, zj;
      load(x, re + o);
      load(zj, z + base + o);
      store(re + base + o, x + zj);
      store(im + base + o, zero);
    }
    for (; o < p; ++o) {
      re[base + o] = re[o] + z[base + o];
      im[base + o] = 0.0f;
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
  transform_on(path, n, m, count, support, re, im);
}

void fft_head(int n, int m, int count, int support, std::span<float> re, std::span<float> im) {
  fft_head_on(simd_path(), n, m, count, support, re, im);
}

void fft_on(SimdPath path, int n, int m, std::span<float> re, std::span<float> im) {
  transform_on(path, n, m, n, kComplexInput, re, im);
}

void fft(int n, int m, std::span<float> re, std::span<float> im) {
  fft_on(simd_path(), n, m, re, im);
}

}  // namespace chiextract::detail
