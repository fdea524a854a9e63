// The free-format reader: separators, nulls, slash, repeat counts, quoted
// texts, number syntax and the float/double conversions.
#include "io/free_format.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

using testing::AllOf;
using testing::HasSubstr;

// One letter per value of the read: t text, i integer, f float, d double.
std::vector<ValueKind> kinds_of(std::string_view letters) {
  std::vector<ValueKind> kinds;
  for (const char c : letters) {
    switch (c) {
      case 't': kinds.push_back(ValueKind::text); break;
      case 'i': kinds.push_back(ValueKind::integer); break;
      case 'f': kinds.push_back(ValueKind::real32); break;
      case 'd': kinds.push_back(ValueKind::real64); break;
      // A wrong letter marks the test as failed but does not stop it, and no kind is added for it.
      default: ADD_FAILURE() << "unknown kind letter " << c;
    }
  }
  return kinds;
}

// to_chars without a precision writes the fewest digits that read back to the same value of type
// T, so comparing these texts tells any two different finite values apart.
template <class T>
std::string shortest(T v) {
  char buf[64];
  // to_chars writes no terminating null; the returned ptr is one past the last character and ends
  // the string.
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The values of a read as one line: "~" for a value left untouched (null or
// after a slash), texts in apostrophes, numbers in their shortest form.
std::string render(std::string_view letters, const std::vector<FreeValue>& values) {
  // letters must be the string the kinds were made from and at least as long as values, because
  // letters[i] decides which member of values[i] is read.
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    const FreeValue& v = values[i];
    // This test comes first because a value that is not present has no result to show, whatever
    // its other members hold.
    if (!v.present) {
      out += '~';
      continue;
    }
    switch (letters[i]) {
      case 't': out += "'" + v.text + "'"; break;
      case 'i': out += std::to_string(v.integer); break;
      // The float member is printed as a float. Widened to double, the largest float would show as
      // 3.4028234663852886e+38 instead of 3.4028235e+38.
      case 'f': out += shortest(v.real32); break;
      case 'd': out += shortest(v.real64); break;
    }
  }
  return out;
}

// What one read produced, with the values already rendered, so that a case can state them as one
// string and a mismatch prints legibly.
struct ReadResult {
  ReadEnd end;
  std::string values;
  std::string rest;  // what the next read would start on
};

// Runs a single read from the start of text. A RunError from read_values passes through to the
// caller, which is what the refusal tests wait for.
ReadResult read_once(std::string_view text, std::string_view letters,
                     std::string_view file = "TEST.DAT") {
  const auto kinds = kinds_of(letters);
  // One slot per kind, so that values[i] answers kinds[i].
  std::vector<FreeValue> values(kinds.size());
  FreeFormatInput in{text, 0, file};
  const ReadEnd end = read_values(in, kinds, values);
  // read_values moves in.next forward, and the text from there on is the rest. It is copied, so
  // the result does not depend on the caller's text staying alive.
  return {end, render(letters, values), std::string(text.substr(in.next))};
}

// One row for the tests of complete and of cut-short reads: kinds uses the letters of kinds_of,
// values the notation of render.
struct ReadCase {
  const char* what;
  const char* text;
  const char* kinds;
  const char* values;
  const char* rest;
};

// A complete read also uses up the rest of the record it ends on, so "1 2 3 4" read as two floats
// leaves "next" as the rest. A null or a slash still counts as complete; only the values concerned
// stay untouched.
TEST(ReadValues, SeparatorsNullsSlashAndRecords) {
  // The repeat count 2^64 would become 0 if it wrapped in 64 bits, and a count of 0 is refused, so
  // that row can pass only if large counts are capped. The underflow rows expect "-0" for negative
  // numbers, as the sign must survive rounding to zero, while the integer -0 is plain 0.
  const ReadCase cases[] = {
      {"one value per record, empty records skipped", "1\n\n  2\n3\nnext\n", "fff", "1 2 3",
       "next\n"},
      {"values beyond those needed are ignored", "1 2 3 4\nnext\n", "ff", "1 2", "next\n"},
      {"blanks and tabs", " \t1\t2 \t 3\n", "fff", "1 2 3", ""},
      {"comma with blanks around it", "1 , 2,3\n", "fff", "1 2 3", ""},
      {"comma at the end of a record is one separator", "1,\n2\n", "ff", "1 2", ""},
      {"comma at the end, empty record, value", "1,\n\n 2\n", "ff", "1 2", ""},
      {"two commas give a null", "1,,3\n", "fff", "1 ~ 3", ""},
      {"two commas with blanks between give a null", "1, ,3\n", "fff", "1 ~ 3", ""},
      {"comma at the start of a read gives a null", ",2\n", "ff", "~ 2", ""},
      {"blanks then a comma at the start give a null", "  , 2\n", "ff", "~ 2", ""},
      {"slash ends the read and skips its record", "1 2/ 3\nnext\n", "fff", "1 2 ~", "next\n"},
      {"slash right after a value", "1 2/3\n", "fff", "1 2 ~", ""},
      {"slash after a comma", "1,/\n", "fff", "1 ~ ~", ""},
      {"slash on a later record", "1\n/\n3\n", "fff", "1 ~ ~", "3\n"},
      {"slash first: nothing read", "/ 1 2\n", "ff", "~ ~", ""},
      {"r*v gives r copies", "3*2.5 1\n", "ffff", "2.5 2.5 2.5 1", ""},
      {"r* gives r nulls", "2* 7\n", "fff", "~ ~ 7", ""},
      {"r* then a comma: the comma only separates", "2*,7\n", "fff", "~ ~ 7", ""},
      {"repeat beyond the read is cut", "5*1 9\n", "ff", "1 1", ""},
      {"repeat count of 2^64 is cut, not wrapped", "18446744073709551616*1\n", "ff", "1 1", ""},
      {"repeat over mixed kinds", "2*3\n", "if", "3 3", ""},
      {"repeated text", "2*'ab'\n", "tt", "'ab' 'ab'", ""},
      {"doubled apostrophe, blanks and tabs kept", "'it''s  a\tb '\n", "t", "'it's  a\tb '", ""},
      {"comma and slash inside a text", "'a,b/c' 1\n", "tf", "'a,b/c' 1", ""},
      {"empty text", "'' 1\n", "tf", "'' 1", ""},
      {"text followed by a comma", "'a',2\n", "tf", "'a' 2", ""},
      {"CR at the end of the records dropped", "1\r\n2\r\nnext\r\n", "ff", "1 2", "next\r\n"},
      {"CR after a text dropped", "'ab'\r\n", "t", "'ab'", ""},
      {"last record without a line end", "1 2", "ff", "1 2", ""},
      {"exponent letters E e D d", "1E2 1e2 1D2 1d2\n", "ffff", "100 100 100 100", ""},
      {"signs, point, exponent signs", "+1.5 -.5 5. 1.5d+2 25E-1\n", "fffff", "1.5 -0.5 5 150 2.5",
       ""},
      {"a real without a decimal point", "30\n", "f", "30", ""},
      {"underflow to zero accepted", "1E-50 -1E-50\n", "ff", "0 -0", ""},
      {"underflow of a double, signs and far exponents", "+1D-400 -0.00001E-99999999999999999999 1E-400\n",
       "ddd", "0 -0 0", ""},
      {"underflow with many digits before the point", "123456789012345678901234567890E-80\n", "f", "0", ""},
      {"underflow to a subnormal accepted", "1E-40\n", "f", "1e-40", ""},
      {"largest float", "3.4028235E38\n", "f", "3.4028235e+38", ""},
      {"double keeps its own precision", "0.3 1E38\n", "dd", "0.3 1e+38", ""},
      {"double underflow accepted", "1E-400\n", "d", "0", ""},
      {"integers at the int32 limits", "2147483647 -2147483648 +3 -0\n", "iiii",
       "2147483647 -2147483648 3 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = read_once(c.text, c.kinds);
    EXPECT_EQ(r.end, ReadEnd::complete);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.rest, c.rest);
  }
}

// Running out of text is reported through the return value, not by an exception, and the values
// read up to then are kept. In "1," the comma closes the first value, and the read then looks for
// the second and meets the end.
TEST(ReadValues, EndOfFileBeforeTheReadIsComplete) {
  const ReadCase cases[] = {
      {"empty file", "", "ff", "~ ~", ""},
      {"only empty records", "\n\n  \n", "f", "~", ""},
      {"one of two numbers", "1\n", "ff", "1 ~", ""},
      {"a comma at the very end waits for a value", "1,", "ff", "1 ~", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = read_once(c.text, c.kinds);
    EXPECT_EQ(r.end, ReadEnd::end_of_file);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.rest, c.rest);
  }
}

// Three reads share one input, so each must leave in.next at the start of a record for the
// following one to give the expected values.
TEST(ReadValues, ConsecutiveReadsStartOnNewRecords) {
  const std::string_view text = "1 2 3\n,5\n6\n";
  FreeFormatInput in{text, 0, "TEST.DAT"};
  const auto kinds = kinds_of("ff");
  // The same slots serve all three reads. The first read fills both, yet the second must show "~"
  // in the first slot, so read_values has to clear what an earlier call left.
  std::vector<FreeValue> v(2);

  ASSERT_EQ(read_values(in, kinds, v), ReadEnd::complete);
  EXPECT_EQ(render("ff", v), "1 2");
  // The 3 is skipped; the comma that opens the next record is a null.
  ASSERT_EQ(read_values(in, kinds, v), ReadEnd::complete);
  EXPECT_EQ(render("ff", v), "~ 5");
  // Only 6 is left for two values, so the read ends at the end of the file; the 5 from the read
  // before must not show through in the second slot.
  ASSERT_EQ(read_values(in, kinds, v), ReadEnd::end_of_file);
  EXPECT_EQ(render("ff", v), "6 ~");
}

TEST(ReadValues, FloatIsRoundedOnceStraightFromTheDecimal) {
  // Just below the midpoint between 1 and the next float: the nearest float
  // is 1 + 2^-23. Through a double the text first rounds to the midpoint and
  // then, ties to even, up to 1 + 2^-22.
  const auto kinds = kinds_of("f");
  std::vector<FreeValue> v(1);
  FreeFormatInput in{"1.000000178813934326171874999\n", 0, "TEST.DAT"};
  ASSERT_EQ(read_values(in, kinds, v), ReadEnd::complete);
  // 0x3F800001 is the bit pattern of 1 + 2^-23. Rounding twice would give 0x3F800002.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(v[0].real32), 0x3F800001u);
}

TEST(ReadValues, NumbersReadAsTheCLibraryReadsThem) {
  // Random numbers of 1 to 20 digits, signs, points and exponents (some
  // that underflow a float or a double to 0 or to its subnormals): each
  // float and double read equals strtof's and strtod's to the bit.
  std::uint64_t state = 2026;
  // A linear congruential step that wraps modulo 2^64. The low bits of such a generator repeat
  // after short periods, so the top 31 bits are used, reduced to 0..n-1.
  auto next = [&](std::uint64_t n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % n;
  };
  std::vector<std::string> numbers;
  for (int i = 0; i < 20000; ++i) {
    // A third of the numbers get a minus, a quarter of the others a plus, and the remaining half
    // no sign.
    std::string s = next(3) == 0 ? "-" : next(4) == 0 ? "+" : "";
    // point runs from 0 to digits. With 3 digits, 0 puts the point in front of them, while 3 is
    // never reached in the loop and gives a number without a point.
    const std::uint64_t digits = 1 + next(20), point = next(digits + 1);
    for (std::uint64_t k = 0; k < digits; ++k) {
      if (k == point) s += '.';
      s += static_cast<char>('0' + next(10));
    }
    if (next(2) == 0) {  // far below a float's range, but never above it: that is refused
      s += "EeDd"[next(4)];
      // Negative exponents go down to -399 but others only up to 15: 20 digits with E15 stay below
      // 1E35, well inside the float range.
      s += next(2) ? "-" + std::to_string(next(400)) : std::to_string(next(16));
    }
    numbers.push_back(s);
  }
  for (const char kind : {'f', 'd'}) {
    SCOPED_TRACE(kind);
    std::string text;
    for (const std::string& s : numbers) text += s + "\n";
    // A single read takes all 20000 numbers, one per record, so values[i] belongs to numbers[i].
    const std::vector<ValueKind> kinds(numbers.size(), kind == 'f' ? ValueKind::real32 : ValueKind::real64);
    std::vector<FreeValue> values(numbers.size());
    FreeFormatInput in{text, 0, "TEST.DAT"};
    ASSERT_EQ(read_values(in, kinds, values), ReadEnd::complete);
    int wrong = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // strtof and strtod know only E as the decimal exponent letter; at a D they would stop and
      // return the mantissa alone.
      std::string c = numbers[i];
      for (char& ch : c)
        if (ch == 'D' || ch == 'd') ch = 'E';
      // Comparing bits also tells -0 from 0, which == would treat as equal.
      const bool same = kind == 'f' ? std::bit_cast<std::uint32_t>(values[i].real32) ==
                                          std::bit_cast<std::uint32_t>(std::strtof(c.c_str(), nullptr))
                                    : std::bit_cast<std::uint64_t>(values[i].real64) ==
                                          std::bit_cast<std::uint64_t>(std::strtod(c.c_str(), nullptr));
      // wrong counts every mismatch, but only the first five are printed.
      if (!same && ++wrong <= 5) ADD_FAILURE() << numbers[i] << " is not read as the C library reads it";
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A double is accepted only if its conversion to float stays finite, so 1E38 is read as a double
// while 1E39 is refused, although a double could hold it.
TEST(ReadValues, DoubleIsRefusedWhenItsFloatCopyOverflows) {
  // 2^128 - 2^103 is the midpoint above the largest float, where rounding to
  // float goes to infinity (ties to even). The decimal below lies under it,
  // so a float reads it as the largest float; a double rounds it onto the
  // midpoint itself, whose float copy is infinite.
  const char* at_midpoint = "3.4028235677973366E38\n";
  EXPECT_EQ(read_once(at_midpoint, "f").values, "3.4028235e+38");
  // The same text as in the line above; only the kind differs, and with it the outcome.
  EXPECT_THROW(read_once(at_midpoint, "d"), RunError);
  // One double below the midpoint is still a finite float.
  EXPECT_EQ(read_once("3.4028235677973362E38\n", "d").end, ReadEnd::complete);
}

// There is no expected result here, as each of these reads must throw.
struct RefusalCase {
  const char* what;
  const char* text;
  const char* kinds;
};

// The message shows control characters as "?" and cuts a long token, so that junk from a binary
// file cannot disturb a terminal or flood the output.
TEST(ReadValues, RefusalQuotesTheTokenReadablyAndShort) {
  // The length 6 is needed because the string holds a null character, at which a plain C string
  // would end. With the 100 letters the token has 106 characters.
  const std::string junk = std::string("\x1b[2J\0x", 6) + std::string(100, 'y') + "\n";
  // The quoted part is 40 characters, "?[2J?x" and 34 times y, followed by dots. The second
  // condition makes sure that the uncut token does not appear elsewhere in the message.
  EXPECT_THAT([&] { read_once(junk, "f", "k.dat"); },
              testing::ThrowsMessage<RunError>(AllOf(
                  HasSubstr("'?[2J?x" + std::string(34, 'y') + "...'"),
                  testing::Not(HasSubstr(std::string(35, 'y'))))));
}

// One bad value refuses the whole read, even after good ones or on a later record. Numbers must be
// used up to their last character, so "1.0x" is not read as 1, and an integer takes no point or
// exponent even if its value is whole, as in "2.0" or "2E1".
TEST(ReadValues, RefusesValuesThatDoNotFitTheirKind) {
  // The range rows sit right at the edge: 2147483648 and -2147483649 are each one step outside
  // int32, and 3.4028236E38 rounds to infinity as a float. A repeat count of zero is refused with
  // or without a value after it.
  const RefusalCase cases[] = {
      {"unquoted text", "abc\n", "t"},
      {"number where a text is expected", "12\n", "t"},
      {"missing closing apostrophe", "'abc\n", "t"},
      {"text where a number is expected", "'1.5'\n", "f"},
      {"NaN", "NaN\n", "f"},
      {"Inf", "Inf\n", "f"},
      {"trailing letter", "1.0x\n", "f"},
      {"a word", "twelve\n", "f"},
      {"exponent without digits", "1.5E\n", "f"},
      {"exponent sign without digits", "1E+\n", "f"},
      {"exponent without mantissa", "E5\n", "f"},
      {"a lone point", ".\n", "f"},
      {"a lone sign", "-\n", "f"},
      {"two points", "1..2\n", "f"},
      {"hexadecimal", "0x10\n", "f"},
      {"float overflow 1E39", "1E39\n", "f"},
      {"float overflow -1E40", "-1E40\n", "f"},
      {"just above the largest float", "3.4028236E38\n", "f"},
      {"double whose float copy overflows", "1E39\n", "d"},
      {"double beyond double range", "1E400\n", "d"},
      {"double NaN", "NaN\n", "d"},
      {"integer with a decimal point", "2.0\n", "i"},
      {"integer with a point only", "2.\n", "i"},
      {"integer with an exponent", "2E1\n", "i"},
      {"integer with a D exponent", "1D0\n", "i"},
      {"integer above int32", "2147483648\n", "i"},
      {"integer below int32", "-2147483649\n", "i"},
      {"integer far beyond int64", "123456789012345678901234567890\n", "i"},
      {"integer sign only", "+\n", "i"},
      {"repeat count zero with a value", "0*5\n", "ff"},
      {"repeat count zero alone", "0*\n", "ff"},
      {"bad value after good ones", "1 2 x\n", "fff"},
      {"bad value on a later record", "1\n2\nx\n", "fff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file name differs from the default of read_once, so finding it in the message shows that
    // it comes from the input being read.
    EXPECT_THAT([&] { read_once(c.text, c.kinds, "k.dat"); },
                testing::ThrowsMessage<RunError>(AllOf(HasSubstr("reading"), HasSubstr("k.dat"))));
  }
}

}  // namespace

}  // namespace chiextract::detail
