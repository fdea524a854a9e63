/*
 * Takes one run from parameters to result tables, with the stages passing their results through a
 * single RunData. The log is opened before the first line goes to it, and the set-up follows both
 * the parameters and the spectrum, since it needs the two together. Failures leave as exceptions,
 * which main_with turns into a console message and status 1.
 */
#include "driver/run.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "io/input_files.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace {

constexpr float kPi = 3.14159f;  // the program's pi, not the exact value
constexpr int kTitleShown = 32;  // characters of the title on the console

// Strips spaces only; an all-blank name comes back empty, which the callers treat as missing.
std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The spectrum name when PARFILE leaves it blank: the first command-line
// argument, else asked on the console until a name is given.
std::string name_from_user(int argc, const char* const* argv, std::istream& keyboard,
                           std::ostream& console) {
  if (argc > 1) {
    // Cut first, then stripped, so blanks left at the end by the cut go too.
    std::string arg = without_trailing_blanks(std::string(argv[1]).substr(0, kPromptNameLength));
    if (!arg.empty()) return arg;
  }
  for (;;) {
    console << "File name missing or blank - please enter file name\n" << "UNIT 13? ";
    console.flush();
    std::string answer;
    // Without this throw, ended input would make the loop prompt forever.
    if (!std::getline(keyboard, answer)) {
      console << '\n';
      throw RunError(
          "Error reading the spectrum file name from standard input: it ended before a name "
          "was given (PARFILE names no spectrum file)");
    }
    // Removed before the blanks, because a carriage return from CRLF input would shield those in
    // front of it.
    if (answer.ends_with('\r')) answer.pop_back();
    answer = without_trailing_blanks(answer.substr(0, kPromptNameLength));
    if (!answer.empty()) return answer;
  }
}

}  // namespace

int run_program(const ChiFormula& formula, int argc, const char* const* argv,
                std::istream& keyboard, std::ostream& console, std::ostream& warnings) {
  // make_unique value-initialises, so the arrays start at zero.
  const auto run = std::make_unique<RunData>();
  run->PI = kPi;
  run->SQRTPI = std::sqrt(run->PI);
  console << "\f\n";
  console.flush();

  read_parameters(read_text_file("PARFILE", "PARFILE"), run->par);
  run->S32 = static_cast<float>(run->par.S);
  RunLog log;
  open_history(log, console);
  log_line(log, echo_line(run->par, run->S32));
  log_line(log, "");

  std::string name = trimmed_name(run->par.FNAME);
  if (name.empty()) name = name_from_user(argc, argv, keyboard, console);
  read_spectrum(read_text_file(name, name), name, run->spec);
  set_up_analysis(*run, name, warnings);

  // A zero, negative or NaN S selects the search.
  if (run->par.S > 0.0) {
    fit_current_background(*run);
    evaluate_transform(*run, formula, log);
  } else {
    search_smoothing(*run, formula, log);
  }

  write_result_tables(*run);
  console_line(log, " " + std::string(run->spec.TITLE.data(), kTitleShown));
  close_history(log);
  console << "Stop - Program terminated.\n";
  console.flush();
  return 0;
}

int main_with(const ChiFormula& formula, int argc, char** argv) {
  try {
    return run_program(formula, argc, argv, std::cin, std::cout, std::cerr);
  } catch (const RunError& e) {
    std::cout << e.what() << '\n';
  } catch (const std::exception& e) {
    // Other exceptions, such as a failed allocation, get the "Error: " prefix here.
    std::cout << "Error: " << e.what() << '\n';
  }
  std::cout.flush();
  return 1;
}
