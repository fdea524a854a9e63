// chiextract-prep on the real files when the channel is not given: the
// default channel that shows no edge gives way to one that does, said out
// loud; a spectrum of noise is refused unless --force; and a file that does
// not say how mu is formed gets an example tried on its data.
#include <gmock/gmock.h>

#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::Not;

const Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const fs::path kRawDir = fs::path(PREP_DATA_DIR) / "raw";

// cu_romanglass.xdi with its mufluor column (2) replaced by its mutrans
// (3) and its ifluor (4) by its i0 (6): every channel then shows only the
// transmission's noise, or nothing.
std::string glass_without_fluorescence() {
  std::istringstream in(read_file(kRawDir / "cu_romanglass.xdi"));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) {
      std::istringstream row(line);
      std::vector<std::string> v;
      for (std::string x; row >> x;) v.push_back(x);
      if (v.size() > 5) v[1] = v[2], v[3] = v[5];
      line.clear();
      for (const std::string& x : v) line += (line.empty() ? "" : " ") + x;
    }
    out += line + "\n";
  }
  return out;
}

TEST(ChannelProgram, TheDefaultChannelOfNoiseGivesWayToTheClearOne) {
  Scratch dir;
  dir.copy_in(kRawDir / "cu_romanglass.xdi");
  const RunResult r = run(dir, kPrep, {"cu_romanglass.xdi"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("mu = mufluor"));
  EXPECT_THAT(r.err, HasSubstr("mu = mutrans (edge step 0.010694, 2.3 times its noise"));
  EXPECT_THAT(r.err, HasSubstr("shows no edge above its noise"));
  EXPECT_THAT(r.err, HasSubstr("mu = mufluor (edge step 16.411, 778.1 times its noise"));
  // What the README's --mu mufluor writes.
  Scratch given;
  given.copy_in(kRawDir / "cu_romanglass.xdi");
  ASSERT_EQ(run(given, kPrep, {"--mu", "mufluor", "cu_romanglass.xdi"}).status, 0);
  EXPECT_EQ(dir.read("cu_romanglas.dat"), given.read("cu_romanglas.dat"));
}

TEST(ChannelProgram, ASpectrumOfNoiseIsRefusedUnlessForced) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool glass_without_fluorescence;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      {"mutrans asked for", {"--mu", "mutrans", "cu_romanglass.xdi"}, false,
       {"the edge step 0.010694 at E0 = 8973.15 eV is 2.3 times the noise of the points",
        "mu = mutrans shows noise, not an edge", "give --force to prepare it anyway"}},
      {"ln(i0/itrans) asked for", {"--trans", "i0", "itrans", "cu_romanglass.xdi"}, false,
       {"times the noise of the points", "mu = ln(i0/itrans) shows noise"}},
      {"no channel of the file shows an edge", {"cu_romanglass.xdi"}, true,
       {"no channel shows an edge above its noise", "mutrans (edge step 0.010694, 2.3 times its noise",
        "ln(i0/itrans) (edge step", "ifluor/i0 (no rise, so no edge)", "--force prepares mu = mutrans anyway"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch dir;
    if (c.glass_without_fluorescence)
      dir.write("cu_romanglass.xdi", glass_without_fluorescence());
    else
      dir.copy_in(kRawDir / "cu_romanglass.xdi");
    const auto before = dir.listing();
    RunResult r = run(dir, kPrep, c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const char* w : c.words) EXPECT_THAT(r.out, HasSubstr(w));
    EXPECT_EQ(dir.listing(), before);

    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin(), "--force");
    r = run(dir, kPrep, forced);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("shows noise, not an edge. Prepared as --force asks"));
    EXPECT_TRUE(dir.exists("cu_romanglas.dat"));
  }
}

TEST(ChannelProgram, TheRefusalsExampleIsTriedOnTheData) {
  struct Case {
    const char* file;
    const char* example;  // the command suggested, and what it gave
  };
  const Case cases[] = {
      {"APS10BM_2019.dat", "e.g. chiextract-prep --trans Io It APS10BM_2019.dat (tried: mu = ln(Io/It) (edge step 0.79515"},
      // i0, ir (behind the reference foil), it, iff: the sample's own
      // transmission, not the foil's.
      {"NSLS8ID_2019.dat", "e.g. chiextract-prep --trans i0 it NSLS8ID_2019.dat (tried: mu = ln((-i0)/(-it)) (edge step 0.063"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scratch dir;
    dir.copy_in(kRawDir / c.file);
    const RunResult r = run(dir, kPrep, {c.file});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr(c.example));
    EXPECT_THAT(r.out, Not(HasSubstr(" ir ")));
  }
}

}  // namespace
}  // namespace e2e
