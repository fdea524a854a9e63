#pragma once
// The values an Athena project holds, in either of its two forms: a
// string, a number as written, undef (JSON null) or a list. A Perl hash
// (and a JSON object) is a list whose items alternate key and value.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chiextract::beamline::athena {

// Lists inside lists deeper than this are refused: Athena's own files nest
// three deep at most, and the bound keeps a hostile file from exhausting
// the stack of anything that walks the values.
inline constexpr int kMaxNesting = 64;

struct Value {
  enum class Kind { string, number, undef, list };
  Kind kind = Kind::undef;
  char bracket = 0;        // a list's opening bracket: '(', '[' or '{' (a hash)
  std::string text;        // a string's characters, a number as written
  std::vector<Value> items;  // a list's items in order

  bool is_hash() const { return kind == Kind::list && bracket == '{'; }
  // The value as a number: a number, or a string that holds only one
  // (blanks around it allowed). Empty for anything else, a NaN or an infinity.
  std::optional<double> number() const;
};

// A project that cannot be read; what() is the detail ("line 12: ...",
// "group 3 (Cu foil): ..."), which the reader prefixes with the file.
struct ProjectError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace chiextract::beamline::athena
