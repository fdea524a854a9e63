#include "program.hpp"

#include <fstream>
#include <iostream>
#include <string>

#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace {

constexpr const char* kHistory = "HISTORY.DAT";
constexpr int kTitleShown = 32;  // characters of the title on the console

std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// HISTORY.DAT and the console, line by line: each log line is flushed as
// soon as it is known, so the log shows how far a run got.
class ProgramLog {
 public:
  explicit ProgramLog(std::ostream& console) : console_(console) {
    history_.open(kHistory, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!history_) throw file_error("opening", kHistory, "it cannot be created");
  }

  void line(std::string_view text) {
    console_line(text);
    history_ << text << '\n';
    history_.flush();
    if (!history_) throw file_error("writing", kHistory, "the line could not be written");
  }

  void console_line(std::string_view text) {
    console_ << console_view(text) << '\n';
    console_.flush();
  }

  void close() {
    history_.close();
    if (!history_) throw file_error("writing", kHistory, "it could not be closed");
  }

 private:
  std::ostream& console_;
  std::ofstream history_;
};

// The spectrum name when PARFILE leaves it blank: the first command-line
// argument, else asked on the console until a name is given.
std::string name_from_user(int argc, const char* const* argv, std::istream& keyboard,
                           std::ostream& console) {
  if (argc > 1) {
    std::string arg = without_trailing_blanks(std::string(argv[1]).substr(0, kPromptNameLength));
    if (!arg.empty()) return arg;
  }
  for (;;) {
    console << "File name missing or blank - please enter file name\n" << "UNIT 13? ";
    console.flush();
    std::string answer;
    if (!std::getline(keyboard, answer)) {
      console << '\n';
      throw RunError(
          "Error reading the spectrum file name from standard input: it ended before a name "
          "was given (PARFILE names no spectrum file)");
    }
    if (answer.ends_with('\r')) answer.pop_back();
    answer = without_trailing_blanks(answer.substr(0, kPromptNameLength));
    if (!answer.empty()) return answer;
  }
}

}  // namespace

int run_program(chiextract::Variant variant, int argc, const char* const* argv,
                std::istream& keyboard, std::ostream& console, std::ostream& warnings) {
  console << "\f\n";
  console.flush();
  const chiextract::Parameters par = chiextract::read_parfile("PARFILE");

  // The log starts before the spectrum is read: the echo is in HISTORY.DAT
  // however the spectrum fails. The reduction logs the same two lines
  // first; they are not written twice.
  ProgramLog log(console);
  log.line(chiextract::echo_line(par));
  log.line("");
  int written_ahead = 2;

  std::string name = without_trailing_blanks(par.FNAME.substr(0, kNameLength));
  if (name.empty()) name = name_from_user(argc, argv, keyboard, console);
  const chiextract::Spectrum spectrum = chiextract::read_spectrum(name);

  chiextract::LogSink sink;
  sink.line = [&](std::string_view text) {
    if (written_ahead > 0)
      --written_ahead;
    else
      log.line(text);
  };
  sink.warning = [&](std::string_view text) { warnings << text << '\n'; };
  const chiextract::Reduction reduction = chiextract::reduce(par, spectrum, variant, sink);

  chiextract::write_tables(reduction, ".");
  log.console_line(" " + reduction.title.substr(0, kTitleShown));
  log.close();
  console << "Stop - Program terminated.\n";
  console.flush();
  return 0;
}

int main_with(chiextract::Variant variant, int argc, char** argv) {
  try {
    return run_program(variant, argc, argv, std::cin, std::cout, std::cerr);
  } catch (const chiextract::Refusal& e) {
    std::cout << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cout << "Error: " << e.what() << '\n';
  }
  std::cout.flush();
  return 1;
}
