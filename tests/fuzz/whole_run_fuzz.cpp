// libFuzzer harness of whole runs: PARFILE and spectrum bytes in, exit
// status, console and files out.
//
// Input layout:
//   byte 0   mode bits (kMode* below)
//   byte 1   only when bits 6 and 7 of the mode ask for it:
//              bit 6 alone: which output name is taken by a directory
//                (kBlockable[byte % 9]), so that creating it fails;
//              bits 6 and 7: log2 of how often the spectrum's body
//                (everything after its first line) is repeated, up to a
//                million copies and 4 MiB
//   then     PARFILE's bytes up to the first 0xFF byte, then the spectrum's
//            bytes (all the rest; no 0xFF means an empty spectrum file)
// The spectrum is always written as s.dat, so a PARFILE that starts with
// 's.dat' reaches it; any other name is looked for and usually refused.
//
// Each iteration empties a private working directory (made once, the
// process's current directory from then on), writes the inputs there and
// runs the program in it. A run that returns 0 must leave the four complete
// tables and the log; a run that stops with a RunError must leave no table,
// except that when writing a table fails, the tables written before it stay
// and are complete. A search is stopped after a budget of passes (see
// kDefaultPassBudget). Any other exception, a sanitizer report, a hang
// (libFuzzer's -timeout) or a broken invariant (which aborts with its text)
// is a finding.
//
// The working directory lies under $CHIEXTRACT_FUZZ_TMP when set, else
// /dev/shm, else the system's temporary directory. Since the harness
// changes directory, give absolute paths for corpora and -artifact_prefix,
// and start it by an absolute path in fork mode (libFuzzer starts its
// workers by the path it was started by). CHIEXTRACT_FUZZ_VERBOSE=1 shows each run's console,
// warnings and outcome on standard error.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "program.hpp"
#include "io/input_files.hpp"
#include "io/run_error.hpp"

using namespace chiextract::detail;

namespace fs = std::filesystem;

namespace {

[[noreturn]] void broken(const char* what, int line, const std::string& detail = {}) {
  std::fprintf(stderr, "whole_run_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))
#define FUZZ_REQUIRE_SAID(cond, detail) ((cond) ? void() : broken(#cond, __LINE__, detail))

constexpr std::uint8_t kModeNormalised = 1 << 0;   // chiextract_norm, else chiextract
constexpr std::uint8_t kModeParfileDir = 1 << 1;   // PARFILE is a directory
constexpr std::uint8_t kModeSpectrumDir = 1 << 2;  // s.dat is a directory
constexpr std::uint8_t kModeArgument = 1 << 3;     // command line: chiextract s.dat
constexpr std::uint8_t kModeKeyboard = 1 << 4;     // keyboard: an empty line, then s.dat
constexpr std::uint8_t kModeNoParfile = 1 << 5;    // no PARFILE at all
constexpr std::uint8_t kModeExtraMask = 3 << 6;
constexpr std::uint8_t kModeBlocked = 1 << 6;      // an output name is a directory
constexpr std::uint8_t kModeRepeat = 3 << 6;       // the spectrum's body is repeated

constexpr std::size_t kMaxRepeatedBytes = 4u << 20;
constexpr unsigned kMaxRepeatLog2 = 20;

// Real searches take tens of passes, but one that never settles runs on
// to its bound of 100000 passes: seconds in the plain build, minutes under the
// sanitizers, and the fuzzer finds such spectra all the time. A run is
// therefore stopped after this many search lines (CHIEXTRACT_FUZZ_PASSES
// sets another number, 0 for none), which keeps the fuzzer busy with new
// inputs instead of timeouts. What happens near the bound itself is left to
// the unit tests of the search.
constexpr long kDefaultPassBudget = 1000;

// Thrown from the console to stop a run whose search is over budget. Not a
// std::exception, so that nothing in the program mistakes it for its own.
struct PassBudgetSpent {};

// The console of one run: keeps what is written and counts the search
// lines (shown without their leading blank: "L=nn  J=n ..."). A title line
// may look the same, but comes only after the tables.
class Console : public std::stringbuf {
 public:
  explicit Console(long budget) : budget_(budget) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::string_view text(s, static_cast<std::size_t>(n));
    if (budget_ > 0 && text.starts_with("L=") && text.substr(4, 4) == "  J=" &&
        ++passes_ > budget_ && !fs::is_regular_file("FT.DAT"))
      throw PassBudgetSpent{};
    return std::stringbuf::xsputn(s, n);
  }

 private:
  long budget_;
  long passes_ = 0;
};

long pass_budget() {
  const char* env = std::getenv("CHIEXTRACT_FUZZ_PASSES");
  return env != nullptr && *env != '\0' ? std::atol(env) : kDefaultPassBudget;
}

// The tables in the order they are written.
constexpr std::string_view kTables[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};
constexpr int kTableCount = 4;
// What a directory may block: the log, a table, a table's temporary name.
constexpr std::string_view kBlockable[] = {"HISTORY.DAT",   "FT.DAT",       "CHI.DAT",
                                           "CHIKN.DAT",     "BGR.DAT",      "FT.DAT.part",
                                           "CHI.DAT.part",  "CHIKN.DAT.part", "BGR.DAT.part"};
constexpr std::size_t kBlockableCount = std::size(kBlockable);

constexpr std::size_t kEchoLength = 112;
constexpr std::size_t kSearchLineLength = 48;
constexpr std::size_t kMeasuresLineLength = 67;
constexpr std::size_t kWindowHeaderLength = 178;
constexpr std::size_t kRangeHeaderLength = 172;
constexpr std::size_t kFtLines = 326;     // header and R = 0 .. 324 x pi/128
constexpr std::size_t kMinNrLines = 4;    // header and at least 3 analysis points
constexpr std::size_t kMaxNrLines = 320;  // header and at most 319

fs::path work_dir;

void remove_work_dir() {
  std::error_code ignored;
  fs::current_path(work_dir.parent_path(), ignored);
  fs::remove_all(work_dir, ignored);
}

fs::path scratch_base() {
  if (const char* env = std::getenv("CHIEXTRACT_FUZZ_TMP"); env != nullptr && *env != '\0')
    return env;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

void write_file(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::perror(name);
    std::abort();
  }
}

std::string file_bytes(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void empty_work_dir() {
  for (const fs::directory_entry& entry : fs::directory_iterator(work_dir))
    fs::remove_all(entry.path());
}

// The lines of a table, each of which must end with LF. (The header may
// hold any byte but LF: it carries the title as it stood between the
// apostrophes, a CR or a tab included.)
std::vector<std::string> table_lines(std::string_view name) {
  const std::string bytes = file_bytes(name);
  FUZZ_REQUIRE_SAID(!bytes.empty() && bytes.back() == '\n', std::string(name));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// The header, then rows of `columns` values, each " " + 15 characters.
void check_layout(std::string_view name, const std::vector<std::string>& lines,
                  std::size_t header_length, std::size_t columns) {
  FUZZ_REQUIRE_SAID(lines[0].size() == header_length, std::string(name));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& row = lines[i];
    const std::string where = std::string(name) + " line " + std::to_string(i + 1) + ": " + row;
    FUZZ_REQUIRE_SAID(row.size() == 16 * columns && row[0] == ' ', where);
    // Numbers only: digits, point, sign, exponent, or NaN and Infinity.
    FUZZ_REQUIRE_SAID(row.find_first_not_of(" 0123456789.E+-NaInfity") == std::string::npos, where);
  }
}

// The first `count` tables (in the order written) are complete and agree:
// FT.DAT 325 rows; CHI.DAT, CHIKN.DAT and BGR.DAT NR rows each,
// 3 <= NR <= 319; one window header for the first three, one title in all.
void check_tables(int count) {
  std::vector<std::vector<std::string>> tables;
  for (int t = 0; t < count; ++t) tables.push_back(table_lines(kTables[t]));
  for (int t = 0; t < count; ++t) {
    const auto& lines = tables[t];
    const bool ft = t == 0;
    const bool bgr = t == 3;
    if (ft) {
      FUZZ_REQUIRE(lines.size() == kFtLines);
    } else {
      FUZZ_REQUIRE_SAID(lines.size() >= kMinNrLines && lines.size() <= kMaxNrLines,
                        std::string(kTables[t]));
      if (t > 1) FUZZ_REQUIRE_SAID(lines.size() == tables[1].size(), std::string(kTables[t]));
    }
    check_layout(kTables[t], lines, bgr ? kRangeHeaderLength : kWindowHeaderLength, ft ? 4 : 2);
    if (bgr)
      FUZZ_REQUIRE(lines[0].compare(0, chiextract::kTitleLength, tables[0][0], 0,
                                    chiextract::kTitleLength) == 0);
    else if (!ft)
      FUZZ_REQUIRE_SAID(lines[0] == tables[0][0], std::string(kTables[t]));
  }
}

// HISTORY.DAT: the echo line and an empty line, then search lines, each
// measures line followed by an empty line. A refused run may stop anywhere
// after the echo, even in the middle of a pass, but never within a line.
void check_history(bool complete) {
  const std::string bytes = file_bytes("HISTORY.DAT");
  FUZZ_REQUIRE(bytes.empty() || bytes.back() == '\n');
  if (complete) FUZZ_REQUIRE(!bytes.empty());
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t lf = bytes.find('\n', start);
    lines.push_back(bytes.substr(start, lf - start));
    start = lf + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "HISTORY.DAT line " + std::to_string(i + 1) + ": " + line;
    if (i == 0) {
      FUZZ_REQUIRE_SAID(line.size() == kEchoLength && line.starts_with("FNAME="), where);
    } else if (i == 1) {
      FUZZ_REQUIRE_SAID(line.empty(), where);
    } else if (line.starts_with(" L=")) {
      FUZZ_REQUIRE_SAID(line.size() == kSearchLineLength, where);
    } else if (line.starts_with(" HR=")) {
      FUZZ_REQUIRE_SAID(line.size() == kMeasuresLineLength, where);
      FUZZ_REQUIRE_SAID(i + 1 < lines.size() && lines[i + 1].empty(), where);
    } else {
      FUZZ_REQUIRE_SAID(line.empty() && lines[i - 1].starts_with(" HR="), where);
    }
  }
}

void check_complete_run(const std::string& console) {
  FUZZ_REQUIRE(console.starts_with("\f\n"));
  FUZZ_REQUIRE(console.ends_with("Stop - Program terminated.\n"));
  FUZZ_REQUIRE(fs::is_regular_file("HISTORY.DAT"));
  check_history(true);
  for (const std::string_view table : kTables)
    FUZZ_REQUIRE_SAID(fs::is_regular_file(table), std::string(table));
  check_tables(kTableCount);
}

// `blocked` is the output name taken by a directory, or empty.
void check_refused_run(const RunError& e, const std::string& console, std::string_view blocked) {
  const std::string_view message = e.what();
  FUZZ_REQUIRE_SAID(message.starts_with("Error"), e.what());
  FUZZ_REQUIRE(console.starts_with("\f\n"));
  // The table a blocked name stands for, and whether the message is about it.
  std::string_view blocked_file = blocked.substr(0, blocked.find(".part"));
  const bool output_failed =
      !blocked.empty() && (message.starts_with("Error opening file " + std::string(blocked_file)) ||
                           message.starts_with("Error writing file " + std::string(blocked_file)));
  // Tables before the one that failed stay (complete); none after it.
  int written = 0;
  if (output_failed) {
    const auto at = std::find(std::begin(kTables), std::end(kTables), blocked_file);
    if (at != std::end(kTables)) written = static_cast<int>(at - std::begin(kTables));
  }
  for (int t = 0; t < kTableCount; ++t) {
    const std::string name(kTables[t]);
    std::error_code ec;
    if (t < written)
      FUZZ_REQUIRE_SAID(fs::is_regular_file(name, ec), name + " after: " + e.what());
    else if (name != blocked)
      FUZZ_REQUIRE_SAID(!fs::exists(name, ec), name + " after: " + e.what());
  }
  check_tables(written);
  if (fs::is_regular_file("HISTORY.DAT")) check_history(false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (scratch_base() / "chiextract-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror(pattern.c_str());
    std::abort();
  }
  work_dir = pattern;
  fs::current_path(work_dir);
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view blocked;
  unsigned repeat_log2 = 0;
  if ((mode & kModeExtraMask) == kModeBlocked || (mode & kModeExtraMask) == kModeRepeat) {
    if (rest.empty()) return 0;
    const auto extra = static_cast<std::uint8_t>(rest[0]);
    rest.remove_prefix(1);
    if ((mode & kModeExtraMask) == kModeBlocked)
      blocked = kBlockable[extra % kBlockableCount];
    else
      repeat_log2 = extra % (kMaxRepeatLog2 + 1);
  }
  const std::size_t split = rest.find('\xff');
  const std::string_view parfile = rest.substr(0, split);
  std::string spectrum(split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1));
  if (repeat_log2 > 0) {
    const std::size_t lf = spectrum.find('\n');
    const std::string body = lf == std::string::npos ? std::string{} : spectrum.substr(lf + 1);
    if (!body.empty()) {
      const std::size_t copies =
          std::min<std::size_t>(std::size_t{1} << repeat_log2, kMaxRepeatedBytes / body.size());
      spectrum.reserve(spectrum.size() + copies * body.size());
      for (std::size_t i = 1; i < copies; ++i) spectrum += body;
    }
  }

  empty_work_dir();
  if (mode & kModeNoParfile) {
    // no PARFILE
  } else if (mode & kModeParfileDir) {
    fs::create_directory("PARFILE");
  } else {
    write_file("PARFILE", parfile);
  }
  if (mode & kModeSpectrumDir)
    fs::create_directory("s.dat");
  else
    write_file("s.dat", spectrum);
  if (!blocked.empty()) fs::create_directory(blocked);

  const char* argv[] = {"chiextract", "s.dat", nullptr};
  const int argc = (mode & kModeArgument) ? 2 : 1;
  std::istringstream keyboard((mode & kModeKeyboard) ? "\ns.dat\n" : "");
  static const long budget = pass_budget();
  Console console_text(budget);
  std::ostream console(&console_text);
  // The iostreams turn an exception from the buffer into badbit; this
  // rethrows it.
  console.exceptions(std::ios::badbit);
  std::ostringstream warnings;
  const chiextract::Variant variant =
      (mode & kModeNormalised) ? chiextract::Variant::normalised : chiextract::Variant::difference;

  static const bool verbose = std::getenv("CHIEXTRACT_FUZZ_VERBOSE") != nullptr;
  try {
    const int status = run_program(variant, argc, argv, keyboard, console, warnings);
    if (verbose)
      std::fprintf(stderr, "%s%s[status %d]\n", console_text.str().c_str(), warnings.str().c_str(), status);
    FUZZ_REQUIRE(status == 0);
    // A run that could not create one of its outputs cannot have ended well.
    FUZZ_REQUIRE_SAID(blocked.empty(), "blocked " + std::string(blocked));
    check_complete_run(console_text.str());
  } catch (const RunError& e) {
    if (verbose)
      std::fprintf(stderr, "%s%s%s\n[status 1]\n", console_text.str().c_str(), warnings.str().c_str(), e.what());
    check_refused_run(e, console_text.str(), blocked);
  } catch (const PassBudgetSpent&) {
    // Stopped within the search: the log as far as it got, no table yet.
    if (verbose) std::fprintf(stderr, "%s[stopped after %ld passes]\n", console_text.str().c_str(), budget);
    for (const std::string_view table : kTables)
      if (table != blocked) FUZZ_REQUIRE_SAID(!fs::exists(table), std::string(table));
    if (fs::is_regular_file("HISTORY.DAT")) check_history(false);
  }

  // The run writes its five files and nothing else, and leaves its inputs
  // as they were.
  for (const fs::directory_entry& entry : fs::directory_iterator(work_dir)) {
    const std::string name = entry.path().filename().string();
    const bool expected = name == "PARFILE" || name == "s.dat" || name == "HISTORY.DAT" ||
                          name == blocked ||
                          std::find(std::begin(kTables), std::end(kTables), name) != std::end(kTables);
    FUZZ_REQUIRE_SAID(expected, "stray file " + name);
  }
  if (!(mode & (kModeNoParfile | kModeParfileDir))) FUZZ_REQUIRE(file_bytes("PARFILE") == parfile);
  if (!(mode & kModeSpectrumDir)) FUZZ_REQUIRE(file_bytes("s.dat") == spectrum);
  // Standard error holds whole lines, each a warning naming what it is
  // about (a file, PARFILE, its X2 past the k grid's end, or the argument
  // PARFILE's file name overrides), or the note on the low-R level after
  // the run.
  const std::string warned = warnings.str();
  FUZZ_REQUIRE_SAID(warned.empty() || warned.ends_with('\n'), warned);
  for (std::size_t at = 0; at < warned.size();) {
    const std::size_t end = warned.find('\n', at);
    const std::string_view line = std::string_view(warned).substr(at, end - at);
    FUZZ_REQUIRE_SAID(line.starts_with("Warning: file ") || line.starts_with("Warning: PARFILE ") ||
                          line.starts_with("Warning: X2=") || line.starts_with("Warning: the argument ") ||
                          line.starts_with("Note: the low-R level stays high: "),
                      std::string(line));
    at = end + 1;
  }
  return 0;
}
