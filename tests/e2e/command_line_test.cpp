// Every program's command line as a user mistypes it: an unknown option is
// named as such, whatever else is missing, and a missing argument is still
// said when nothing unknown was given. Each program runs from the build's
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

TEST(CommandLine, UnknownOptionsAreNamedBeforeMissingArguments) {
  for (const CommandLineCase& c : kCases) {
    std::string line = c.program;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const fs::path path = kProgramsDir / c.program;
    if (!fs::exists(path)) {
      std::cout << "skipped (not built): " << line << '\n';
      continue;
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
}

}  // namespace
}  // namespace e2e
