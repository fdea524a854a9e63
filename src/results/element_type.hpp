#pragma once
// The element types of the results' numeric datasets, as stored (little
// endian, as this machine holds them).
#include <cstddef>

namespace chiextract::results {

enum class Type { f32, f64, i32, u32, u8, i64 };

constexpr std::size_t type_size(Type type) {
  switch (type) {
    case Type::f32: case Type::i32: case Type::u32: return 4;
    case Type::f64: case Type::i64: return 8;
    case Type::u8: return 1;
  }
  return 0;
}

}  // namespace chiextract::results
