#pragma once
// Vectors of floats and doubles (GCC vector extensions) for the kernels of
// each instruction set: their + - * / and == are the scalar operations
// lane by lane, whatever instructions the target function they are inlined
// into uses for them. Vectors move through references only: by value a
// wide vector would have a different calling convention in the functions
// compiled without its instruction set.
#include <cstring>

namespace chiextract::detail {

using F4 = float __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using F16 = float __attribute__((vector_size(64)));
using D2 = double __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using D8 = double __attribute__((vector_size(64)));

// The lanes of V holding elements of type T (V = T itself: one).
template <class V, class T>
constexpr int kLanesOf = sizeof(V) / sizeof(T);

template <class V, class T>
[[gnu::always_inline]] inline void load(V& v, const T* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class V, class T>
[[gnu::always_inline]] inline void store(T* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Every lane holding x: x - 0 is x for every float and double, -0 and NaN
// included.
template <class V, class T>
[[gnu::always_inline]] inline void splat(V& v, T x) {
  v = x - V{};
}

}  // namespace chiextract::detail
