#pragma once
// The companions' reading of their command lines through CLI11.
#include <CLI/CLI.hpp>

#include <utility>
#include <vector>

namespace chiextract::cli {

// app.parse(args...), with the required arguments (FILE, OUT.h5) checked
// after everything else: an argument nobody takes is named first
// (`prog --bogus` says '--bogus' was not expected, not that FILE is
// required), and an option of two values does not give up its second to a
// missing FILE (`chiextract-prep --trans Io It` says FILE is required, not
// that --trans received 1 of its 2).
template <class... Args>
void parse_command_line(CLI::App& app, Args&&... args) {
  std::vector<CLI::Option*> required;
  for (CLI::Option* o : app.get_options())
    if (o->get_positional() && o->get_required()) required.push_back(o->required(false));
  struct Restore {  // --help, printed after the parse, lists them as required
    std::vector<CLI::Option*>& options;
    ~Restore() {
      for (CLI::Option* o : options) o->required(true);
    }
  } restore{required};
  app.parse(std::forward<Args>(args)...);
  for (CLI::Option* o : required)
    if (o->count() == 0) throw CLI::RequiredError(o->get_name());
}

}  // namespace chiextract::cli
