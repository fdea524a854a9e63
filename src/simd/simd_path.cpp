/*
 * Picks the vector width for the kernels by matching an environment override against the path
 * names and the processor's features, then caches the answer for the process.
 */
#include "simd/simd_path.hpp"

#include <cstdlib>
#include <string_view>

#include "io/value_names.hpp"

namespace chiextract::detail {

namespace {

SimdPath choose_path() {
  // An unknown or unsupported name is ignored without a message, and the choice falls through to
  // the widest path.
  if (const char* forced = std::getenv("CHIEXTRACT_SIMD"); forced != nullptr) {
    for (const SimdPath path : kSimdPaths)
      if (std::string_view(forced) == simd_path_name(path) && simd_path_supported(path))
        return path;
  }
  SimdPath widest = SimdPath::sse2;
  // The last supported entry wins, so kSimdPaths must stay ordered from narrowest to widest.
  for (const SimdPath path : kSimdPaths)
    if (simd_path_supported(path)) widest = path;
  return widest;
}

}  // namespace

bool simd_path_supported(SimdPath path) {
  switch (path) {
    case SimdPath::sse2: return true;
    case SimdPath::avx2: return __builtin_cpu_supports("avx2");
    case SimdPath::avx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
}

SimdPath simd_path() {
  // Initialisation of a local static is thread-safe, so concurrent first calls agree on one path.
  static const SimdPath chosen = choose_path();
  return chosen;
}

const char* simd_path_name(SimdPath path) {
  static constexpr ValueNames<SimdPath, 3> kNames{{"sse2", "avx2", "avx512"}, "unknown"};
  return kNames(path);
}

}  // namespace chiextract::detail
