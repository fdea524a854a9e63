#pragma once
// The instruction sets the vectorised kernels can run on. Every path gives
// the same bits: the vectors only do several elements' float operations at
// once, each element through the same operations in the same order.

namespace chiextract::detail {

enum class SimdPath {
  sse2,    // 4 floats a vector: every x86-64 processor
  avx2,    // 8 floats a vector
  avx512,  // 16 floats a vector (AVX-512F)
};

inline constexpr SimdPath kSimdPaths[] = {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512};

// Whether this processor can run `path`.
bool simd_path_supported(SimdPath path);

// The path the kernels take, chosen once at the first call and read-only
// afterwards: the widest the processor supports, unless the environment
// variable CHIEXTRACT_SIMD names one ("sse2", "avx2" or "avx512") that it
// supports, which lets a whole run be repeated on each path.
SimdPath simd_path();

// "sse2", "avx2" or "avx512".
const char* simd_path_name(SimdPath path);

}  // namespace chiextract::detail
