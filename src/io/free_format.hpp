#pragma once
// The free-format (list-directed) reader shared by PARFILE and the spectrum.
//
// One read takes a fixed list of values. It starts on a new record (line),
// goes on over as many records as it needs, and skips the rest of its last
// record. Values are separated by blanks or tabs, by a comma with optional
// blanks around it, or by the end of a record. Two commas in a row (or a
// comma first in a read) give a null value, which leaves the variable as it
// was; a slash ends the read, leaving the rest as they were. r*v stands for
// r copies of v and r* for r nulls. Texts are quoted with apostrophes, ''
// standing for one apostrophe. A CR at the end of a record is dropped.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace chiextract::detail {

enum class ValueKind { text, integer, real32, real64 };

struct FreeValue {
  bool present = false;  // false: null value or not reached before a slash
  std::string text;
  std::int32_t integer = 0;
  float real32 = 0;
  double real64 = 0;
};

struct FreeFormatInput {
  std::string_view text;  // the whole file
  std::size_t next = 0;   // offset of the next record to read
  std::string_view file;  // name shown in messages
  // Where the last complete read found its values: the numbers (from 1) of
  // the records of its first and its last value, and what its last record
  // held after the values it took (skipped; empty after a slash).
  std::size_t next_line = 1;  // number of the record at `next`
  std::size_t first_line = 0, last_line = 0;
  std::string_view rest = {};
};

enum class ReadEnd { complete, end_of_file };

// Reads kinds.size() values into values (same size). Returns end_of_file
// when the file ends before the read has all its values. Throws RunError
// ("reading", file) on a value that does not fit its kind: an unquoted or
// unterminated text, a malformed number, a float that is not finite (for a
// real64 its float copy), an integer with a point or exponent or beyond
// int32, a repeat count below 1.
ReadEnd read_values(FreeFormatInput& in, std::span<const ValueKind> kinds,
                    std::span<FreeValue> values);

}  // namespace chiextract::detail
