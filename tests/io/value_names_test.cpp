#include "io/value_names.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace chiextract::detail {
namespace {

enum class Colour { red, green, blue };
enum class Signed : int { minus = -1, zero, one };

TEST(ValueNames, EachValueItsNameAndTheFallbackPastTheTable) {
  constexpr ValueNames<Colour, 3> kNames{{"red", "green", "blue"}, "none"};
  static_assert(std::string_view(kNames(Colour::blue)) == "blue");
  EXPECT_STREQ(kNames(Colour::red), "red");
  EXPECT_STREQ(kNames(Colour::green), "green");
  EXPECT_STREQ(kNames(Colour::blue), "blue");
  EXPECT_STREQ(kNames(static_cast<Colour>(3)), "none");
  EXPECT_STREQ(kNames(static_cast<Colour>(1000)), "none");
}

TEST(ValueNames, ANegativeNumberGetsTheFallback) {
  constexpr ValueNames<Signed, 2> kNames{{"zero", "one"}, "other"};
  EXPECT_STREQ(kNames(Signed::minus), "other");
  EXPECT_STREQ(kNames(Signed::zero), "zero");
  EXPECT_STREQ(kNames(Signed::one), "one");
}

}  // namespace
}  // namespace chiextract::detail
