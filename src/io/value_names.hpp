#pragma once
// The names of an enum's values: one table of names in the enum's order, so
// that a new value and its name stand in one place.
#include <array>
#include <cstddef>
#include <type_traits>

namespace chiextract::detail {

template <typename Enum, std::size_t N>
  requires std::is_enum_v<Enum>
struct ValueNames {
  std::array<const char*, N> names;  // names[i]: the value whose number is i
  const char* fallback;              // for a number past the table

  constexpr const char* operator()(const Enum value) const {
    // A negative number turns into one past the table.
    const auto i = static_cast<std::size_t>(static_cast<std::underlying_type_t<Enum>>(value));
    return i < N ? names[i] : fallback;
  }
};

}  // namespace chiextract::detail
