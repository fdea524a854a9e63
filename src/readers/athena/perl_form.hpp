#pragma once
// The Perl form of an Athena project, read as the literal syntax it is
// written in and never evaluated: statements `$name = VALUE;`,
// `@name = (LIST);`, `%name = (LIST);`, the `[record]` line that closes a
// group, and comments from `#` to the end of the line. Values are single-
// or double-quoted strings with their escapes (no interpolation), numbers,
// `undef`, barewords (as strings) and lists in (), [] or {} whose items are
// separated by commas or `=>`, nested at most kMaxNesting deep. A word
// before a list, as in `bless({...}, 'Xray::XDI')` or `system("...")`, is
// a call: its arguments are read as the list and the word is dropped. A line that
// starts none of these statements (`1;`, a stray word) is passed over.
#include <functional>
#include <string>
#include <string_view>

#include "readers/athena/value.hpp"

namespace chiextract::beamline::athena {

struct PerlStatement {
  bool record = false;  // the `[record]` line; the rest is empty
  char sigil = 0;       // '$', '@' or '%'
  std::string name;     // without its sigil: "old_group", "args", "x"
  Value value;
  int line = 0;         // where the statement begins (from 1)
};

// Calls `take` with each statement of `text` in order. Throws ProjectError
// ("line N: ...") at the first thing that is not the literal syntax: a
// quote never closed, a bracket never closed or closing the wrong one,
// nesting past kMaxNesting, a statement without its value or its ';'.
void read_perl_statements(std::string_view text, const std::function<void(PerlStatement&&)>& take);

}  // namespace chiextract::beamline::athena
