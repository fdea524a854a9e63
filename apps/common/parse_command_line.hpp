#pragma once
// The companions' reading of their command lines through CLI11.
#include <CLI/CLI.hpp>

#include <utility>

namespace chiextract::cli {

// app.parse(args...), except that an argument nobody takes is named before
// a missing required one: `prog --bogus` says '--bogus' was not expected,
// not that FILE is required (CLI11 checks what is required first).
template <class... Args>
void parse_command_line(CLI::App& app, Args&&... args) {
  try {
    app.parse(std::forward<Args>(args)...);
  } catch (const CLI::RequiredError&) {
    if (!app.remaining().empty()) throw CLI::ExtrasError(app.remaining());
    throw;
  }
}

}  // namespace chiextract::cli
