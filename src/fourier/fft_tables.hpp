#pragma once
// The tables of the radix-2 transform: each group's twiddle, the
// bit-reversed indices of 2048 points and the twiddles of the last stages
// in the order the vector lanes load them. Made once, shared by every
// instruction set.
#include <array>
#include <cstdint>

#include "chiextract/constants.hpp"
#include "simd/vectors.hpp"

namespace chiextract::detail::radix2 {

inline constexpr int kMaxGroups = kTransformPoints / 2;
// 2048 indices less the 2^6 = 64 that read the same reversed, in pairs.
inline constexpr int kReversedPairs = (kTransformPoints - 64) / 2;

// Vectors of 4, 8 and 16 floats, or one float.
template <class V>
constexpr int kLanes = kLanesOf<V, float>;

template <int W>
constexpr int log2_of() {
  int s = 0;
  while ((1 << s) < W) ++s;
  return s;
}

inline int log2_of_size(int n) {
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

// The group twiddles, made on first use.
const FftTables& fft_tables();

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

inline constexpr IndexTables kIndex = make_index_tables();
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

}  // namespace chiextract::detail::radix2
