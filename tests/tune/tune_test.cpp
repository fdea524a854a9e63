/*
 * Checks the tuning code from single control texts up to whole sessions. The first tests call the
 * value, origin, host and token functions directly; the later ones pass paths through find_items
 * into a Session, open an item, then reduce or save it with Controls and read the JSON answers.
 * Failures arrive in two ways: parameters_of and find_items throw chiextract::Refusal, while open,
 * reduce and save answer with JSON whose "ok" is false or that carries a "message". The fixture's
 * tests work on files written or copied into a temporary folder; the raw-file tests open the
 * bundled data in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "chiextract/chiextract.hpp"
#include "figures/panel_data.hpp"
#include "tune/figure_data.hpp"
#include "tune/server.hpp"
#include "tune/session.hpp"
#include "tune/values.hpp"

namespace tune = chiextract::tune;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// One set of control texts and its expected outcome. The texts stand in PARFILE order: X1, X2,
// XX1, XX2, FLAT, KPOWER, S. X1 and KPOWER are compared only when refusal is nullptr, so the
// refused rows just hold zeros there.
struct ValuesCase {
  tune::ValueTexts texts;
  const char* refusal;  // a part of the message, or nullptr for values read
  float X1;
  int KPOWER;
};

TEST(TuneValues, ReadAsTheProgramReadsPARFILE) {
  // The second row must give X1 = 1000 from "1e3" and KPOWER = 3 from "+3". KPOWER is an int, so
  // "2.5" and even "2e0" are refused, and with the message for the whole PARFILE rather than one
  // naming the control.
  const ValuesCase cases[] = {
      {{"30", "850", "50", "800", "0.5", "2", "0"}, nullptr, 30, 2},
      {{"1e3", "2D3", "50", "800", ".5", "+3", "-1"}, nullptr, 1000, 3},  // exponents, signs
      {{"30", "850", "50", "800", "0.5", "2.5", "0"}, "Error reading file PARFILE", 0, 0},
      {{"30", "850", "50", "800", "0.5", "2e0", "0"}, "Error reading file PARFILE", 0, 0},
      // a text that would change how the line reads is refused naming its control
      {{"30 850", "850", "50", "800", "0.5", "2", "0"}, "X1: \"30 850\" is not a number", 0, 0},
      {{"30", "850", "50", "800", "0.5,1", "2", "0"}, "FLAT:", 0, 0},
      {{"30", "850", "50", "800", "0.5", "2", "0/"}, "S:", 0, 0},
      {{"30", "850", "'", "800", "0.5", "2", "0"}, "XX1:", 0, 0},
      {{"30", "850", "50", "3*", "0.5", "2", "0"}, "XX2:", 0, 0},
      {{"30", "", "50", "800", "0.5", "2", "0"}, "X2:", 0, 0},
  };
  for (const ValuesCase& c : cases) {
    std::string shown;
    for (const std::string& t : c.texts) shown += "[" + t + "]";
    SCOPED_TRACE(shown);
    // The null check has to come first: HasSubstr builds a string from refusal, which must not be
    // a null pointer.
    if (c.refusal == nullptr) {
      const chiextract::Parameters par = tune::parameters_of("feo.dat", c.texts);
      EXPECT_EQ(par.X1, c.X1);
      EXPECT_EQ(par.KPOWER, c.KPOWER);
      EXPECT_EQ(par.FNAME, "feo.dat");
    } else {
      // ThrowsMessage calls what it is given and inspects the exception, so the call is wrapped in
      // a lambda; called directly, it would throw before the matcher could look.
      EXPECT_THAT([&] { tune::parameters_of("feo.dat", c.texts); },
                  testing::ThrowsMessage<chiextract::Refusal>(HasSubstr(c.refusal)));
    }
  }
}

TEST(TuneValues, TextsReadBackAsTheSameParameters) {
  const chiextract::Parameters par =
      chiextract::read_parfile(fs::path(EXAMPLES_DIR) / "feo" / "PARFILE");
  // Goes from parameters to texts and back. Comparing the two parfile_text results checks every
  // value that text holds in one step, without a list of fields to keep up to date here.
  const chiextract::Parameters back = tune::parameters_of(par.FNAME, tune::texts_of(par));
  EXPECT_EQ(chiextract::parfile_text(back), chiextract::parfile_text(par));
}

TEST(TuneServer, OriginAndHostMustBeTheServersOwn) {
  struct Case { const char* origin; const char* host; bool allowed; };
  const Case cases[] = {
      {"", "127.0.0.1:8123", true},                        // same-origin GETs send no Origin
      {"http://127.0.0.1:8123", "127.0.0.1:8123", true},
      {"http://localhost:8123", "localhost:8123", true},
      {"http://127.0.0.1:8124", "127.0.0.1:8123", false},  // another local server's page
      {"https://127.0.0.1:8123", "127.0.0.1:8123", false},
      {"http://example.org", "127.0.0.1:8123", false},
      {"null", "127.0.0.1:8123", false},                   // a sandboxed frame or a file
      {"", "attacker.example:8123", false},                // a name rebound to 127.0.0.1
      {"", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " / " + c.host);
    EXPECT_EQ(tune::origin_allowed(c.origin, 8123) && tune::host_allowed(c.host, 8123), c.allowed);
  }
}

// A token is 32 lowercase hexadecimal digits, room for 128 bits, and two calls in a row must not
// give the same one.
TEST(TuneServer, TokensAreLongAndDifferent) {
  const std::string a = tune::new_token(), b = tune::new_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// Gives each test an empty folder of its own, dir_, named after the running test and removed when
// it ends.
class TuneSession : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tune_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left under the same name. Without this, fs::copy would
    // fail on files that already exist, and old output could satisfy or upset a check.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Creates the parent folders first, since ofstream does not. An existing file is replaced,
  // binary mode keeps the newlines as given, and the temporary stream closes at the end of the
  // statement, so the text can be read back at once.
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(TuneSession, PathsThatAreNoneOfTheThreeAreRefusedByName) {
  // Three different failures: a path that does not exist, a folder with nothing in it, and a
  // folder whose summary.csv has no content. Each message must contain the path, so a user who
  // gave several can tell which one was refused.
  fs::create_directories(dir_ / "empty");
  write(dir_ / "no_rows" / "summary.csv", "");  // a batch that listed nothing
  for (const fs::path& p : {dir_ / "missing", dir_ / "empty", dir_ / "no_rows"}) {
    SCOPED_TRACE(p.string());
    EXPECT_THAT([&] { tune::find_items({p}); },
                testing::ThrowsMessage<chiextract::Refusal>(HasSubstr(p.string())));
  }
}

TEST_F(TuneSession, ABatchListsRefusedThenFlaggedThenTheRest) {
  const std::string header = "name,spectrum,status,exit_status,S,passes,HR,HM,HN,R_peak,flags,seconds,message\n";
  // Only summary.csv is written, without the folders a to e, so the list comes from the rows
  // alone. Row c is refused; b and e have text in the flags column, a and d have none.
  write(dir_ / "out" / "summary.csv",
        header + "a,a.dat,ok,0,.1,1,1,2,0,2,,0,\n" + "b,b.dat,ok,0,.1,1,1,2,0,2,lowR,0,\n" +
            "c,c.dat,refused,1,,,,,,,,0,Error: spectrum c.dat has 1 point\n" +
            "d,d.dat,ok,0,.1,1,1,2,0,2,,0,\n" + "e,e.dat,ok,0,.1,1,1,2,0,2,S_floor rough,0,\n");
  std::vector<std::string> order;
  for (const tune::Item& item : tune::find_items({dir_ / "out"})) order.push_back(item.path);
  const std::string out = (dir_ / "out").generic_string();
  // File order is kept inside each group: e has two flags and b one, yet b stays first. The
  // expected order is therefore c, b, e, a, d.
  EXPECT_THAT(order, testing::ElementsAre(out + "/c", out + "/b", out + "/e", out + "/a", out + "/d"));
}

TEST_F(TuneSession, ASummaryRowNamingAFolderOutsideIsRefused) {
  const std::string header = "name,spectrum,status,exit_status,S,passes,HR,HM,HN,R_peak,flags,seconds,message\n";
  // A row's name becomes a folder below the batch folder, so it must be one plain folder name:
  // "..", "../x" and "a/b" lead elsewhere, and an empty name would mean the batch folder itself.
  for (const char* name : {"..", "../x", "a/b", ""}) {
    SCOPED_TRACE(name);
    // Apart from its name, the row has the same form as row a in the test before, so the refusal
    // can only come from the name.
    write(dir_ / "out" / "summary.csv", header + name + ",a.dat,ok,0,.1,1,1,2,0,2,,0,\n");
    EXPECT_THAT([&] { tune::find_items({dir_ / "out"}); },
                testing::ThrowsMessage<chiextract::Refusal>(HasSubstr("not a summary row")));
  }
}

TEST_F(TuneSession, OnlyThePathsGivenAreFound) {
  fs::copy(fs::path(EXAMPLES_DIR) / "feo", dir_ / "feo");
  tune::Session session(tune::find_items({dir_ / "feo"}), {});
  const std::string given = (dir_ / "feo").generic_string();
  EXPECT_NE(session.find(given), nullptr);
  // The first three lead to the same folder on disk, yet find must return nullptr: it matches the
  // text of the given path and does not resolve an equivalent one.
  for (const std::string& other : {given + "/", given + "/.", (dir_ / "feo" / ".." / "feo").string(),
                                   std::string("/etc"), std::string()})
    EXPECT_EQ(session.find(other), nullptr) << other;
}

TEST_F(TuneSession, TheFiguresCarryTheReductionsOwnBits) {
  // The JSON's float texts read back (as the page reads them, to a double
  // rounded to float) as the reduction's values, bit for bit.
  fs::copy(fs::path(EXAMPLES_DIR) / "feo", dir_ / "feo");
  tune::Session session(tune::find_items({dir_ / "feo"}), {});
  const tune::Item& item = session.items()[0];
  const tune::Json opened = session.open(item);
  ASSERT_TRUE(opened["ok"].get<bool>()) << opened.dump();
  tune::Controls controls{{"30", "850", "60", "800", "0.5", "2", "0.3"}, {}};
  // Dumping and parsing again sends the numbers through their text form, so the checks below also
  // cover digits lost in printing.
  const nlohmann::json page = nlohmann::json::parse(session.reduce(item, controls).dump());
  ASSERT_TRUE(page["ok"].get<bool>()) << page.dump();

  // The reference result comes straight from the library, with the same control texts and
  // spectrum, bypassing the session.
  const chiextract::Reduction r = chiextract::reduce(
      tune::parameters_of("feo.dat", controls.values),
      chiextract::read_spectrum(dir_ / "feo" / "feo.dat"), chiextract::Variant::difference);
  // Compares bytes because == would take 0.0 and -0.0 as equal. The sizes are compared first,
  // which keeps both indexes in range.
  const auto same_bits = [](const nlohmann::json& values, const std::vector<float>& expected) {
    if (values.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const float v = static_cast<float>(values[i].get<double>());
      if (std::memcmp(&v, &expected[i], sizeof v) != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(same_bits(page["absorption"]["background"], r.background));
  // The weighted curve: CHIKN.DAT's rows, then on to the window's end what
  // the run figure draws (FeO's table ends at k = 12.06, its window at 14.6).
  const chiextract::figures::WeightedCurve drawn = chiextract::figures::weighted_over_window(r);
  // The drawn curve must be longer than the table, or the checks below would not reach the part
  // continued to the window's end.
  ASSERT_GT(drawn.value.size(), r.chikw.size());
  EXPECT_TRUE(same_bits(page["weighted"]["chikw"], drawn.value));
  EXPECT_TRUE(same_bits(page["weighted"]["k"], drawn.k));
  const nlohmann::json& chikw = page["weighted"]["chikw"];
  // The leading r.chikw.size() values must be the table's own, unchanged by the continuation;
  // "rows" gives that count, so the page can tell where the table stops.
  EXPECT_TRUE(same_bits(nlohmann::json(std::vector<nlohmann::json>(chikw.begin(), chikw.begin() + r.chikw.size())),
                        r.chikw));
  EXPECT_EQ(page["weighted"]["rows"].get<std::size_t>(), r.chikw.size());
  EXPECT_TRUE(same_bits(page["transform"]["mod"], r.ft_mod));
  EXPECT_TRUE(same_bits(page["transform"]["re"], r.ft_re));
  // HM is taken from the last pass, the one the reduction ended with.
  EXPECT_EQ(static_cast<float>(page["transform"]["HM"]["value"].get<double>()), r.passes.back().HM);
  EXPECT_EQ(page["fits"].get<int>(), 1);
}

TEST_F(TuneSession, ARunFolderIsReducedAgainByItsOwnProgram) {
  // Told from CHI.DAT: the folder of a chiextract_norm run keeps being
  // reduced (and saved) as chiextract_norm, a prepared folder as chiextract.
  struct Case { const char* folder; std::optional<chiextract::Variant> ran; const char* program; };
  const Case cases[] = {
      {"prepared", std::nullopt, "chiextract"},
      {"difference", chiextract::Variant::difference, "chiextract"},
      {"normalised", chiextract::Variant::normalised, "chiextract_norm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path folder = dir_ / c.folder;
    fs::copy(fs::path(EXAMPLES_DIR) / "feo", folder);
    // Writes the run into the folder that holds its inputs. With nullopt nothing is written, so
    // the folder has no output to tell a program from and "chiextract" is expected.
    if (c.ran)
      chiextract::write_run(chiextract::reduce(chiextract::read_parfile(folder / "PARFILE"),
                                               chiextract::read_spectrum(folder / "feo.dat"), *c.ran),
                            folder);
    tune::Session session(tune::find_items({folder}), {});
    const tune::Json opened = session.open(session.items()[0]);
    EXPECT_EQ(opened["program"], c.program);
  }
}

TEST_F(TuneSession, ARefusedValueIsTheProgramsMessageAndSavesNothing) {
  fs::copy(fs::path(EXAMPLES_DIR) / "feo", dir_ / "feo");
  tune::Session session(tune::find_items({dir_ / "feo"}), {});
  const tune::Item& item = session.items()[0];
  // X1 = 900 lies above X2 = 850. Each text is a valid number, so the refusal comes from the
  // range, not from reading the texts.
  const tune::Controls controls{{"900", "850", "50", "800", "0.5", "2", "0"}, {}};
  const tune::Json reduced = session.reduce(item, controls);
  EXPECT_FALSE(reduced["ok"].get<bool>());
  EXPECT_THAT(reduced["message"].get<std::string>(), HasSubstr("range"));
  // Save gets the same controls and must refuse them by itself. Afterwards there is no
  // HISTORY.DAT, and the first line of PARFILE still has 30 for X1, not 900.
  const tune::Json saved = session.save(item, controls);
  EXPECT_FALSE(saved["ok"].get<bool>());
  EXPECT_FALSE(fs::exists(dir_ / "feo" / "HISTORY.DAT"));
  std::ifstream parfile(dir_ / "feo" / "PARFILE");
  std::string line;
  std::getline(parfile, line);
  EXPECT_EQ(line, "'feo.dat' 30 850 50 800 0.5 2 0");
}

}  // namespace

namespace {

// A raw file and the columns to read from it. A column can be given by name or by number, as "2"
// is for cu_10k.xmu. In the rows below i0 comes first in a trans pair but second in a fluo pair.
// Empty optionals leave the choice to the session.
struct RawCase {
  const char* file;
  std::optional<std::string> mu;
  std::optional<std::array<std::string, 2>> trans, fluo;
};

TEST(TuneRawFiles, EveryBundledBeamlineFileOpensReducedAndMovesWithE0) {
  // The real beamline files, with the columns chiextract-prep's examples use.
  const RawCase cases[] = {
      {"feo_rt1.xdi", {}, {}, {}},
      {"pt_metal_rt.xdi", {}, std::array<std::string, 2>{"i0", "itrans"}, {}},
      {"ni_metal_rt.xdi", {}, {}, {}},
      {"cu_romanglass.xdi", std::string("mufluor"), {}, {}},
      {"cu_10k.xmu", std::string("2"), {}, {}},
      {"NSLS8ID_2019.dat", {}, {}, std::array<std::string, 2>{"iff", "i0"}},
      {"APS10BM_2019.dat", {}, std::array<std::string, 2>{"Io", "It"}, {}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.file);
    tune::SessionOptions options;
    options.prep.mu = c.mu;
    options.prep.trans = c.trans;
    options.prep.fluo = c.fluo;
    tune::Session session(tune::find_items({fs::path(RAW_DIR) / c.file}), options);
    const tune::Item& item = session.items()[0];
    const tune::Json opened = session.open(item);
    ASSERT_TRUE(opened["ok"].get<bool>()) << opened.dump().substr(0, 300);
    ASSERT_TRUE(opened["reduction"]["ok"].get<bool>()) << opened["reduction"].dump().substr(0, 300);
    EXPECT_EQ(opened["scale"], "eV");
    // E0 2.3 eV higher (off any scan's step): the spectrum prepared again.
    const double e0 = std::stod(opened["e0"].get<std::string>());
    tune::Controls controls;
    // Starts from the values that open proposed. They are looked up by kValueNames, so the order
    // of those names must match the order of controls.values.
    for (std::size_t i = 0; i < controls.values.size(); ++i)
      controls.values[i] = opened["values"][std::string(tune::kValueNames[i])].get<std::string>();
    // An E0 of 8331.5, for example, would become the text "8333.800000".
    controls.e0 = std::to_string(e0 + 2.3);
    const tune::Json moved = session.reduce(item, controls);
    ASSERT_TRUE(moved["ok"].get<bool>()) << moved.dump().substr(0, 300);
    // Had the new E0 been ignored, k and the transform would come out as before; both must differ
    // from the opening reduction.
    EXPECT_NE(moved["absorption"]["k"], opened["reduction"]["absorption"]["k"]);
    EXPECT_NE(moved["transform"]["mod"], opened["reduction"]["transform"]["mod"]);
    // The other controls still hold values that have just worked, so only E0 can cause the
    // message. The text must be refused whole, not read as 7112 up to the comma.
    controls.e0 = "7112,5";
    EXPECT_THAT(session.reduce(item, controls)["message"].get<std::string>(),
                HasSubstr("E0: \"7112,5\" is not a number"));
  }
}

// An Athena project with --group: the group prepared as its owner
// normalised it (E0, the step fixed by hand), reduced, and prepared again
// when E0 moves; without --group the project of several groups is refused,
// saying so.
TEST(TuneRawFiles, AGroupOfAnAthenaProjectOpensAsItsOwnerNormalisedIt) {
  const fs::path owners = fs::path(RAW_DIR) / ".." / "athena" / "owners.prj";
  tune::SessionOptions options;
  options.group = "Ni fixed";
  tune::Session session(tune::find_items({owners}), options);
  const tune::Item& item = session.items()[0];
  const tune::Json opened = session.open(item);
  ASSERT_TRUE(opened["ok"].get<bool>()) << opened.dump().substr(0, 300);
  ASSERT_TRUE(opened["reduction"]["ok"].get<bool>()) << opened["reduction"].dump().substr(0, 300);
  // Compared as text, so the formatting counts too: no trailing zeros.
  EXPECT_EQ(opened["e0"], "8331.5");
  tune::Controls controls;
  for (std::size_t i = 0; i < controls.values.size(); ++i)
    controls.values[i] = opened["values"][std::string(tune::kValueNames[i])].get<std::string>();
  controls.e0 = "8333";
  EXPECT_TRUE(session.reduce(item, controls)["ok"].get<bool>());

  // Building the session without a group succeeds; the refusal comes only from open, as a message
  // that gives the number of groups.
  tune::Session alone(tune::find_items({owners}), tune::SessionOptions{});
  EXPECT_THAT(alone.open(alone.items()[0])["message"].get<std::string>(),
              HasSubstr("is an Athena project of 7 groups"));
}

}  // namespace
