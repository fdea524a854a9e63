#pragma once
// One complete run in the current directory.
#include <iosfwd>

#include "driver/chi_formula.hpp"

// Runs the program: PARFILE, HISTORY.DAT, the spectrum, set-up, the fixed
// fit or the search, the four tables. `args` are the command-line words
// after the program name (the first one names the spectrum when PARFILE
// leaves the name blank); `keyboard` is asked only then. Returns the exit
// status of a normal run (0); throws RunError when the run must stop.
int run_program(const ChiFormula& formula, int argc, const char* const* argv,
                std::istream& keyboard, std::ostream& console, std::ostream& warnings);

// main's body: runs the program and turns a RunError into its message on the
// console and exit status 1.
int main_with(const ChiFormula& formula, int argc, char** argv);
