#pragma once
// The butterflies of the radix-2 transform, stage by stage, on vectors of
// W floats (or one float): the stages that pair whole vectors, then the
// last log2(W) stages on W x W blocks transposed. Inlined into each
// instruction set's function, so that one source makes every path's bits.
#include <algorithm>
#include <array>
#include <utility>

#include "fourier/fft_tables.hpp"
#include "simd/vectors.hpp"

namespace chiextract::detail::radix2 {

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

}  // namespace chiextract::detail::radix2
