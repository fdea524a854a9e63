#pragma once
// The two programs: one reduction in the current directory, through the
// library.
#include <iosfwd>
#include <optional>

#include "chiextract/chiextract.hpp"

namespace chiextract::detail {

// Runs the program: PARFILE, HISTORY.DAT, the spectrum, the reduction, the
// four tables. `argv` are the command-line words (the second one names the
// spectrum when PARFILE leaves the name blank); `keyboard` is asked only
// then. Returns the exit status of a normal run (0); throws
// chiextract::Refusal when the run must stop.
int run_program(chiextract::Variant variant, int argc, const char* const* argv,
                std::istream& keyboard, std::ostream& console, std::ostream& warnings);

// The options, looked at before anything is read: --help (or -h) and
// --version print on `console` and give exit status 0; any other word
// beginning with '-' is refused as an unknown option. Empty when the run
// goes on.
std::optional<int> handle_options(chiextract::Variant variant, int argc,
                                  const char* const* argv, std::ostream& console);

// main's body: runs the program and turns a refusal into its message on the
// console and exit status 1.
int main_with(chiextract::Variant variant, int argc, char** argv);

}  // namespace chiextract::detail
