#pragma once
// The one error of the program: a run that cannot go on. Readers, set-up
// checks and writers throw it; only main prints it and sets the exit status.
#include <stdexcept>
#include <string>
#include <string_view>

struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "Error <operation> file <file>: <detail>", e.g. opening, reading, writing.
RunError file_error(std::string_view operation, std::string_view file,
                    std::string_view detail);
