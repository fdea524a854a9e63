// Every program's command line as a user mistypes it: an unknown option is
// named as such, whatever else is missing, and a missing argument is still
// said when nothing unknown was given; a number an option does not take
// is refused with what it takes. Each program runs from the build's
// folder of links to them all; one that is not built skips its rows.
#include "e2e_support.hpp"

namespace e2e {
namespace {

const fs::path kProgramsDir{PROGRAMS_DIR};

struct CommandLineCase {
  const char* program;
  std::vector<std::string> args;
  std::vector<std::string> said;      // words the output must hold
  std::vector<std::string> not_said;  // words it must not
};

const std::vector<std::string> kNotRequired{"is required"};

const CommandLineCase kCases[] = {
    {"chiextract", {"--bogus"}, {"unknown option '--bogus'"}, {}},
    {"chiextract_norm", {"--bogus"}, {"unknown option '--bogus'"}, {}},
    {"chiextract-prep", {"--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-prep", {"--trans", "i0", "it", "--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-plot", {"--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-batch", {"--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-export", {"--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-tune", {"--bogus"}, {"not expected: --bogus"}, kNotRequired},
    {"chiextract-series", {"--pca", "--bogus"}, {"not expected: --bogus"}, kNotRequired},
    // Nothing unknown: the missing argument is named.
    {"chiextract-prep", {}, {"FILE is required"}, {}},
    {"chiextract-prep", {"--trans", "Io", "It"}, {"FILE is required"}, {}},
    {"chiextract-tune", {}, {"PATH is required"}, {}},
    {"chiextract-series", {"--pca"}, {"OUT.h5 is required"}, {}},
};

// Numbers an option does not take are refused with what it takes, not
// wrapped round (-1 read as 18446744073709551615) or answered with a
// range of 300 digits.
const std::vector<std::string> kNotCli11Texts{"18446744073709551615", "0.000000 to", "Could not convert"};

const CommandLineCase kNumberCases[] = {
    {"chiextract-prep", {"--spectrum", "-1", "a.h5"}, {"--spectrum: -1 is not accepted: give a whole number, 0 or more"},
     kNotCli11Texts},
    {"chiextract-prep", {"--spectrum", "2.5", "a.h5"}, {"--spectrum: 2.5 is not accepted"}, kNotCli11Texts},
    {"chiextract-prep", {"--merge", "--deglitch=0", "a.xdi", "b.xdi"},
     {"--deglitch: 0 is not accepted: give a number above 0"}, kNotCli11Texts},
    {"chiextract-plot", {"--spectrum", "-1", "out.h5"}, {"--spectrum: -1 is not accepted: give a whole number, 0 or more"},
     kNotCli11Texts},
    {"chiextract-batch", {"-j", "-3", "x.dat"}, {"--jobs: -3 is not accepted: give a whole number, 1 or more"},
     kNotCli11Texts},
    {"chiextract-batch", {"-j", "0", "x.dat"}, {"--jobs: 0 is not accepted"}, kNotCli11Texts},
    {"chiextract-batch", {"-j", "99999999999", "x.dat"}, {"--jobs: 99999999999 is too large", "at most 4294967295"},
     kNotCli11Texts},
    {"chiextract-batch", {"--follow", "--idle", "-1", "x.h5"}, {"--idle: -1 is not accepted: give a number above 0"},
     kNotCli11Texts},
    {"chiextract-series", {"--pca", "--components", "-1", "out.h5"},
     {"--components: -1 is not accepted: give a whole number, 1 or more"}, kNotCli11Texts},
    {"chiextract-tune", {"--idle", "-5", "x"}, {"--idle: -5 is not accepted: give a number, 0 or more"},
     kNotCli11Texts},
};

// `c`'s program refuses its command line with the words of `c`, writing nothing.
void expect_refused(const CommandLineCase& c) {
  std::string line = c.program;
  for (const std::string& a : c.args) line += " " + a;
  SCOPED_TRACE(line);
  const fs::path path = kProgramsDir / c.program;
  if (!fs::exists(path)) {
    std::cout << "skipped (not built): " << line << '\n';
    return;
  }
  Scratch dir;
  const std::string text = path.string();
  const RunResult r = run(dir, Program{c.program, text.c_str()}, c.args);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.status, -1);
  for (const std::string& w : c.said) EXPECT_TRUE(contains(r.out + r.err, w)) << w << " in\n" << r.out << r.err;
  for (const std::string& w : c.not_said)
    EXPECT_FALSE(contains(r.out + r.err, w)) << w << " in\n" << r.out << r.err;
  EXPECT_TRUE(dir.listing().empty()) << "a refused command line wrote files";
}

TEST(CommandLine, UnknownOptionsAreNamedBeforeMissingArguments) {
  for (const CommandLineCase& c : kCases) expect_refused(c);
}

TEST(CommandLine, NumbersNotTakenSayWhatIs) {
  for (const CommandLineCase& c : kNumberCases) expect_refused(c);
}

}  // namespace
}  // namespace e2e
