// Field conventions: fixed, integer and text fields, free-format values and
// table rows. Every result is a fixed string, so all comparisons are exact.
#include "io/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace chiextract::detail {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FixedCase {
  float v;
  int w, d;
  const char* expected;
};

TEST(FixedField, RoundsAlignsAndOverflowsToAsterisks) {
  const FixedCase cases[] = {
      {5E-4f, 5, 4, ".0005"},   // S echo: no zero before the point
      {0.0f, 5, 4, ".0000"},
      {1.5f, 5, 4, "*****"},    // "1.5000" needs 6
      {100.0f, 4, 1, "****"},   // X1 echo: "100.0" needs 5
      {99.96f, 4, 1, "****"},   // rounds up to 100.0, which no longer fits
      {99.9f, 4, 1, "99.9"},
      {0.5f, 7, 3, "   .500"},  // HR
      {-0.5f, 7, 3, "  -.500"},
      {-1.5f, 4, 1, "-1.5"},    // the sign fills the field exactly
      {-10.5f, 4, 1, "****"},   // the sign makes it too long
      {0.9996f, 5, 3, "1.000"},  // rounds up to 1: the leading digit appears
      {0.9996f, 4, 3, "****"},
      {2.0625f, 5, 3, "2.062"},  // exact tie: to even
      {0.125f, 3, 2, ".12"},     // exact tie: to even
      {0.375f, 3, 2, ".38"},     // exact tie: to even
      {-0.0f, 7, 3, "   .000"},  // -0 is not negative
      {-0.0001f, 7, 3, "  -.000"},  // negative, rounds to zero: keeps its sign
      {1E-45f, 7, 3, "   .000"},    // subnormal
      {123456.0f, 7, 1, "*******"},
      {1E30f, 7, 3, "*******"},
      {-1E30f, 7, 3, "*******"},
      {kNaN, 7, 3, "*******"},
      {kInf, 6, 3, "******"},
      {-kInf, 6, 3, "******"},
      {13.0f, 6, 3, "13.000"},
      {3.0f, 6, 3, " 3.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " in F" << c.w << "." << c.d);
    EXPECT_EQ(fixed_field(c.v, c.w, c.d), c.expected);
  }
}

TEST(IntegerField, AlignsOrFillsWithAsterisks) {
  struct IntegerCase {
    int v, w;
    const char* expected;
  };
  const IntegerCase cases[] = {
      {100, 2, "**"},  // L = 100
      {-1, 1, "*"},    // KPOWER = -1 in the header
      {10, 1, "*"},
      {3, 1, "3"},
      {2, 3, "  2"},
      {-5, 3, " -5"},
      {0, 2, " 0"},
      {std::numeric_limits<int>::min(), 11, "-2147483648"},
      {std::numeric_limits<int>::min(), 10, "**********"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " in I" << c.w);
    EXPECT_EQ(integer_field(c.v, c.w), c.expected);
  }
}

TEST(TextField, CutsOrPads) {
  EXPECT_EQ(text_field("abcdefghijklmn", 11), "abcdefghijk");
  EXPECT_EQ(text_field("ab", 5), "ab   ");
  EXPECT_EQ(text_field("", 3), "   ");
}

TEST(WithoutTrailingBlanks, DropsOnlyTrailingBlanks) {
  struct TrimCase {
    const char* text;
    const char* trimmed;
  };
  const TrimCase cases[] = {
      {"feo.dat         ", "feo.dat"},
      {"  a b  ", "  a b"},
      {"                ", ""},
      {"", ""},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"a\t ", "a\t"},  // a tab is not a blank here
      {"a \r", "a \r"},  // nor a line end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_trailing_blanks(c.text), c.trimmed);
  }
}

struct FreeCase {
  float v;
  const char* text;  // right-aligned in 15 characters
};

TEST(FreeValue, FixedOrScientificRightAlignedIn15) {
  const FreeCase cases[] = {
      {0.0f, "0.000000E+00"},
      {-0.0f, "0.000000E+00"},
      {0.0625f, "6.250000E-02"},
      {-0.0625f, "-6.250000E-02"},
      {0.99999994f, "9.999999E-01"},  // largest float below 1: scientific
      {1.0f, "1.000000"},
      {1.5f, "1.500000"},
      {-3.25f, "-3.250000"},
      {12.345678f, "12.345680"},     // seven significant digits, then 0
      {33.333333f, "33.333330"},     // between 10 and 100: ends in 0
      {99.99995422f, "99.999950"},
      {123.456789f, "123.456800"},
      {1234566.5f, "1234566.000000"},  // tie at the 7th digit: to even
      {1234567.5f, "1234568.000000"},
      {-1234567.5f, "-1234568.000000"},  // 15 characters: fills the field
      {9999999.0f, "9999999.000000"},
      {1E7f, "1.000000E+07"},
      {-1E7f, "-1.000000E+07"},
      {std::ldexp(1.0f, -11), "4.882812E-04"},  // 2^-11 = 4.8828125E-04: tie to even
      {std::numeric_limits<float>::max(), "3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    EXPECT_EQ(free_value(c.v), std::string(15 - text.size(), ' ') + text);
  }
}

// The value as printf writes it, the definition the formatter's integer
// arithmetic must meet: "%.6e" of |v|, in fixed notation with six decimals
// for 1 <= |v| < 10^7.
std::string printf_free_value(float v) {
  char e[32];
  std::snprintf(e, sizeof e, "%.6e", std::fabs(double(v)));
  std::string text;
  const double a = std::fabs(double(v));
  if (a >= 1.0 && a < 1E7) {
    const std::string digits = std::string(1, e[0]) + std::string(e + 2, 6);
    const int whole = std::atoi(e + 9) + 1;
    text = digits.substr(0, whole) + "." + digits.substr(whole) + std::string(whole - 1, '0');
  } else {
    text = e;
    text[8] = 'E';
  }
  if (v < 0.0f) text.insert(0, 1, '-');
  return std::string(15 - text.size(), ' ') + text;
}

TEST(FreeValue, EqualsPrintfOnEveryDecadeAndItsEdges) {
  // Every float within 3000 steps of each power of ten and of each power of
  // two (where the digits, the exponent and the notation change), both
  // signs, and a million bit patterns spread over the whole range.
  std::vector<float> values;
  auto around = [&](float centre) {
    float up = centre, down = centre;
    for (int i = 0; i < 3000; ++i) {
      values.push_back(up);
      values.push_back(down);
      up = std::nextafter(up, kInf);
      down = std::nextafter(down, 0.0f);
    }
  };
  for (int e = -45; e <= 38; ++e) around(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
  for (int e = -149; e <= 127; ++e) around(std::ldexp(1.0f, e));
  std::uint32_t bits = 12345;
  for (int i = 0; i < 1000000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  int wrong = 0;
  for (const float v : values)
    for (const float signed_v : {v, -v})
      if (free_value(signed_v) != printf_free_value(signed_v) && ++wrong <= 5)
        ADD_FAILURE() << std::hexfloat << signed_v << ": " << free_value(signed_v) << " against printf's "
                      << printf_free_value(signed_v);
  EXPECT_EQ(wrong, 0);
}

TEST(TableRow, EachValueInSixteenColumns) {
  // Row 2 of a golden FT.DAT: R = pi/128 in float, then the real and
  // imaginary parts and the modulus as printed there.
  const std::vector<float> values = {1.0f * 3.14159f / 128.0f, 9.571264E-01f, -7.050234E-01f,
                                     1.188759f};
  EXPECT_EQ(table_row(values),
            "    2.454367E-02    9.571264E-01   -7.050234E-01        1.188759");

  const std::vector<float> one = {0.0f};
  EXPECT_EQ(table_row(one), "    0.000000E+00");
  EXPECT_EQ(table_row(std::vector<float>{}), "");

  // The field is filled from its left edge by the widest values: the blank
  // in front of each field still separates them.
  const std::vector<float> wide = {-1234567.5f, -kInf, -1E7f};
  const std::string row = table_row(wide);
  ASSERT_EQ(row.size(), 48u);
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(testing::Message() << "field " << field + 1);
    EXPECT_EQ(row[16 * field], ' ');
    EXPECT_EQ(row.substr(16 * field + 1, 15), free_value(wide[field]));
  }
}

}  // namespace

}  // namespace chiextract::detail
