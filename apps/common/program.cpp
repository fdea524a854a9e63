#include "program.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "errors_said.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

namespace {

constexpr const char* kHistory = "HISTORY.DAT";

// HISTORY.DAT and the console. The lines are kept and written together,
// one write for each, at least every kFlushEvery, before anything else
// reaches the console or standard error, and when the run ends or is
// refused: the log still shows how far a run got, and a search of a
// hundred passes costs a few writes, not a few hundred.
class ProgramLog {
 public:
  explicit ProgramLog(std::ostream& console) : console_(console) {
    history_.open(kHistory, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!history_) throw file_error("opening", kHistory, "it cannot be created");
  }
  // A refused run's lines come before its message.
  ~ProgramLog() {
    try {
      flush();
    } catch (const RunError&) {
      // The refusal on its way out is what the run reports.
    }
  }
  ProgramLog(const ProgramLog&) = delete;
  ProgramLog& operator=(const ProgramLog&) = delete;

  void line(std::string_view text) {
    console_text_.append(console_view(text)).push_back('\n');
    history_text_.append(text).push_back('\n');
    if (std::chrono::steady_clock::now() - last_flush_ >= kFlushEvery) flush();
  }

  void flush() {
    last_flush_ = std::chrono::steady_clock::now();
    if (console_text_.empty()) return;
    console_ << console_text_;
    console_.flush();
    console_text_.clear();
    history_ << history_text_;
    history_.flush();
    history_text_.clear();
    if (!history_) throw file_error("writing", kHistory, "the line could not be written");
  }

  void close() {
    flush();
    history_.close();
    if (!history_) throw file_error("writing", kHistory, "it could not be closed");
  }

 private:
  static constexpr std::chrono::milliseconds kFlushEvery{100};
  std::ostream& console_;
  std::ofstream history_;
  std::string console_text_, history_text_;
  std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

// The spectrum name when PARFILE leaves it blank: the first command-line
// argument, else asked on the console until a name is given.
std::string name_from_user(int argc, const char* const* argv, std::istream& keyboard,
                           std::ostream& console) {
  if (argc > 1) {
    // The cut to kPromptNameLength characters comes before the trimming, so blanks left at the cut
    // go too. An argument that ends up empty counts as none, and the prompt follows.
    const std::string_view arg = without_trailing_blanks(std::string_view(argv[1]).substr(0, kPromptNameLength));
    if (!arg.empty()) return std::string(arg);
  }
  for (;;) {
    console << "File name missing or blank - please enter file name\n" << "UNIT 13? ";
    console.flush();
    std::string answer;
    // A blank answer is asked again, but after the end of input each further read would fail as
    // well, so the loop has to be left by throwing.
    if (!std::getline(keyboard, answer)) {
      console << '\n';
      throw RunError(
          "Error reading the spectrum file name from standard input: it ended before a name "
          "was given (PARFILE names no spectrum file)");
    }
    // getline removes only the '\n'; with CR LF line ends "feo.dat\r" would otherwise be taken as
    // the name.
    if (answer.ends_with('\r')) answer.pop_back();
    const std::string_view name = without_trailing_blanks(std::string_view(answer).substr(0, kPromptNameLength));
    if (!name.empty()) return std::string(name);
  }
}

constexpr std::string_view kUsage =
    " [SPECTRUM-FILE]\n"
    "Reduces the spectrum that PARFILE (in the current directory) names to chi(k) and its\n"
    "Fourier transform; writes HISTORY.DAT, FT.DAT, CHI.DAT, CHIKN.DAT and BGR.DAT there.\n"
    "PARFILE holds eight values: 'FNAME' X1 X2 XX1 XX2 FLAT KPOWER S, for example\n"
    "  'feo.dat' 30 850 50 800 0.5 2 0\n"
    "X2 above 25: limits and abscissae in eV above the edge; otherwise k in 1/A.\n"
    "S above 0 is used as given; 0 or below searches it.\n"
    "SPECTRUM-FILE is read only when PARFILE's file name is blank (''); a spectrum\n"
    "file name never begins with '-'.\n";
constexpr std::string_view kOptions =
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Warnings and notes go to standard error; see man chiextract.\n";
constexpr std::string_view kDifference = "chi(k) is taken as absorption - background.\n";
constexpr std::string_view kNormalised =
    "chi(k) is taken as (absorption - background) / background.\n";

// The program's name for messages: what it is called, without the folder.
std::string program_name(const char* argv0, chiextract::Variant variant) {
  // "/usr/bin/chiextract" gives "chiextract". A null or empty argv[0] gives an empty name, and the
  // variant then decides.
  const std::string name = argv0 ? std::filesystem::path(argv0).filename().string() : "";
  if (!name.empty()) return name;
  return variant == chiextract::Variant::normalised ? "chiextract_norm" : "chiextract";
}

// A spectrum name longer than PARFILE keeps that names no file: the
// message says so, and from what it was cut.
void check_cut_name(const chiextract::Parameters& par, const std::string& name) {
  // The error_code overload keeps exists from throwing a filesystem error. A cut name that does
  // exist is accepted without a word.
  std::error_code ec;
  if (par.FNAME_as_written.empty() || std::filesystem::exists(name, ec)) return;
  throw RunError("Error opening file " + name + ": no such file; PARFILE names '" +
                 par.FNAME_as_written + "' (" + std::to_string(par.FNAME_as_written.size()) +
                 " characters), of which only the first " + std::to_string(kFileNameLength) +
                 " are kept: rename the spectrum file or give it a name of at most " +
                 std::to_string(kFileNameLength) + " characters");
}

// Arguments the run does not read: any when PARFILE names the spectrum,
// those after the first when it does not.
void warn_ignored_arguments(int argc, const char* const* argv, bool name_from_parfile,
                            const std::string& name, std::ostream& warnings) {
  // Counts the words in use: the program's name, and the spectrum's when PARFILE leaves it blank.
  // With a blank name and argc 4, used is 2, so argv[2] is quoted and, as 4 > 3, "and those after
  // it" is added.
  const int used = name_from_parfile ? 1 : 2;
  if (argc <= used) return;
  warnings << "Warning: the argument '" << argv[used] << "'"
           << (argc > used + 1 ? " and those after it are" : " is") << " ignored: ";
  if (name_from_parfile)
    warnings << "PARFILE names the spectrum file " << name
             << " (an argument names it only when PARFILE's file name is '')\n";
  else
    warnings << "only the first argument names the spectrum file\n";
}

}  // namespace

std::optional<int> handle_options(chiextract::Variant variant, int argc,
                                  const char* const* argv, std::ostream& console) {
  const std::string name = program_name(argc > 0 ? argv[0] : nullptr, variant);
  // All words are searched for help and version before the loop below refuses anything, so "-x
  // --help" still prints the help and gives 0.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      console << "Usage: " << name << kUsage
              << (variant == chiextract::Variant::normalised ? kNormalised : kDifference)
              << kOptions;
      return 0;
    }
    if (arg == "--version") {
      console << name << ' ' << chiextract::version() << '\n';
      return 0;
    }
  }
  // An empty argument passes, its first character being the terminating null; a lone "-" is
  // refused.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-')
      throw RunError("Error: unknown option '" + std::string(argv[i]) + "' (" + name +
                     " --help lists the options; a spectrum file name never begins with '-')");
  return std::nullopt;
}

int run_program(chiextract::Variant variant, int argc, const char* const* argv,
                std::istream& keyboard, std::ostream& console, std::ostream& warnings) {
  console << kConsoleStart;
  console.flush();
  const chiextract::Parameters par = chiextract::read_parfile("PARFILE");

  // The log starts before the spectrum is read: the echo is in HISTORY.DAT
  // however the spectrum fails. The reduction logs the same two lines
  // first; they are not written twice.
  ProgramLog log(console);
  log.line(chiextract::echo_line(par));
  log.line("");
  log.flush();
  int written_ahead = 2;

  std::string name(without_trailing_blanks(std::string_view(par.FNAME).substr(0, kFileNameLength)));
  const bool name_from_parfile = !name.empty();
  warn_ignored_arguments(argc, argv, name_from_parfile, name, warnings);
  if (name_from_parfile)
    check_cut_name(par, name);
  else
    name = name_from_user(argc, argv, keyboard, console);
  const chiextract::Spectrum spectrum = chiextract::read_spectrum(name);

  chiextract::LogSink sink;
  sink.line = [&](std::string_view text) {
    if (written_ahead > 0)
      --written_ahead;
    else
      log.line(text);
  };
  sink.warning = [&](std::string_view text) {
    log.flush();
    warnings << text << '\n';
  };
  const chiextract::Reduction reduction = chiextract::reduce(par, spectrum, variant, sink);

  log.flush();
  chiextract::write_tables(reduction, ".");
  console << console_title_line(reduction.title);
  log.close();
  console << kConsoleStop;
  console.flush();
  return 0;
}

int main_with(chiextract::Variant variant, int argc, char** argv) {
  return cli::errors_said(std::cout, [&] {
    if (const std::optional<int> status = handle_options(variant, argc, argv, std::cout)) return *status;
    return run_program(variant, argc, argv, std::cin, std::cout, std::cerr);
  });
}

}  // namespace chiextract::detail
