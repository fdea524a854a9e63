// Reading PARFILE and the spectrum: the refusals (message on the console,
// exit status 1, no table), the free-format variants that must read the same
// as the one-line PARFILE, and the blank spectrum name with its fallbacks.
#include "e2e_support.hpp"

namespace e2e {
namespace {

// feo.dat with one absorption value replaced by `text`.
std::string feo_with_value(const std::string& text) {
  const auto lines = split_lines(read_file(kFeo));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 100) {
      std::istringstream in(lines[i]);
      // The abscissa is carried over as text, so the replaced absorption is the only number that
      // differs from the good file.
      std::string x;
      in >> x;
      out += "   " + x + "   " + text + "\n";
    } else {
      out += lines[i] + "\n";
    }
  }
  return out;
}

// One refused run. Rows that fail on PARFILE itself stop before the echo; rows that fail on the
// spectrum stop after it, since the echo is made from PARFILE's values before the spectrum is
// read.
struct InputFailure {
  const char* name;
  std::optional<std::string> parfile;  // nullopt: no PARFILE at all
  std::vector<std::pair<std::string, std::string>> files;  // written beside it
  std::vector<std::string> message;                        // parts of the console message
  bool after_echo;  // the failure comes after HISTORY.DAT and the echo
};

// Each row runs under both programs in a fresh directory, so what is found there afterwards is
// either an input or something that run wrote.
TEST(InputFailure, StopsWithItsMessageAndWritesNoTable) {
  const std::string feo = read_file(kFeo);
  const std::string mno2 = read_file(kDataDir / "mno2_full.dat");
  // The 1E40 rows lie above the largest float, about 3.4E38, though a double holds them with ease;
  // they fail only because the value must also fit a float. The KPOWER row shows that 2.0 is
  // refused where 2 is read.
  const InputFailure cases[] = {
      {"missing PARFILE", std::nullopt, {{"feo.dat", feo}}, {"Error opening file PARFILE"}, false},
      {"missing spectrum file",
       "'nosuch.dat' 30 850 50 800 0.5 2 0.3\n",
       {},
       {"Error opening file nosuch.dat"},
       true},
      {"unquoted file name",
       "feo.dat 30 850 50 800 0.5 2 0.3\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"only seven values",
       "'feo.dat' 30 850 50 800 0.5 2\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"KPOWER with a decimal point",
       "'feo.dat' 30 850 50 800 0.5 2.0 0.3\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"a limit beyond the float range",
       "'feo.dat' 30 1E40 50 800 0.5 2 0.3\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"S whose float copy overflows",
       "'feo.dat' 30 850 50 800 0.5 2 1E40\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"a word where a number belongs",
       "'feo.dat' 30 850 fifty 800 0.5 2 0.3\n",
       {{"feo.dat", feo}},
       {"Error reading file PARFILE"},
       false},
      {"spectrum value beyond the float range",
       kFeoFixedParfile,
       {{"feo.dat", feo_with_value("1E40")}},
       {"Error reading file feo.dat"},
       true},
      {"spectrum value that is not a number",
       kFeoFixedParfile,
       {{"feo.dat", feo_with_value("NaN")}},
       {"Error reading file feo.dat"},
       true},
      {"title without its closing apostrophe",
       kFeoFixedParfile,
       {{"feo.dat", "'FeO powder\n   30.0  1.0\n   40.0  1.1\n"}},
       {"Error reading file feo.dat"},
       true},
      {"unquoted title",
       kFeoFixedParfile,
       {{"feo.dat", "FeO powder\n   30.0  1.0\n   40.0  1.1\n"}},
       {"Error reading file feo.dat"},
       true},
      {"empty spectrum file",
       kFeoFixedParfile,
       {{"feo.dat", ""}},
       {"Error reading file feo.dat"},
       true},
      {"more than 1000 points",
       "'mno2_full.dat' 30 800 50 750 0.5 2 0\n",
       {{"mno2_full.dat", mno2}},
       {"mno2_full.dat", "1000"},
       true},
  };
  for (const auto& c : cases) {
    for (const Program& prog : kPrograms) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << prog.name);
      Scratch dir;
      // Collects the names put into the directory, so the final listing can be compared with an
      // exact set.
      std::set<std::string> inputs;
      if (c.parfile) {
        dir.write("PARFILE", *c.parfile);
        inputs.insert("PARFILE");
      }
      for (const auto& [name, text] : c.files) {
        dir.write(name, text);
        inputs.insert(name);
      }
      const RunResult r = run(dir, prog);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_EQ(r.err, "") << "messages go to the console";
      for (const auto& part : c.message) EXPECT_TRUE(contains(r.out, part)) << r.out;
      // rfind with position 0 looks at the start of the text only, so this is a prefix test.
      EXPECT_EQ(r.out.rfind("\f\n", 0), 0u) << "the page eject comes first";

      // Starts from the inputs and gains the log only for failures after the echo; a log left by
      // an earlier failure would therefore fail the listing check.
      std::set<std::string> left = inputs;
      if (c.after_echo) {
        // The echo stays on the console and in the log, and nothing else
        // reaches the log.
        left.insert("HISTORY.DAT");
        const auto console = split_lines(r.out);
        // Guards the indexing below: the eject, the echo and the blank line must all be there.
        ASSERT_GE(console.size(), 3u);
        EXPECT_EQ(console[1].size(), 112u) << console[1];
        EXPECT_EQ(console[1].rfind("FNAME=", 0), 0u) << console[1];
        EXPECT_EQ(console[2], "");
        // Equality, not a prefix test, so a copy of the error message in the log would fail here.
        EXPECT_EQ(dir.read("HISTORY.DAT"), console[1] + "\n\n");
      }
      EXPECT_EQ(dir.listing(), left) << "no table and no other file is left behind";
    }
  }
}

// Writes and runs a fixed feo.dat run with the given PARFILE text.
struct Outputs {
  RunResult result;
  std::string history;
  // In the order of kTables, which expect_same_tables relies on; a table that was not written is
  // held as "<missing>".
  std::vector<std::string> tables;
};

// Reads everything into strings before returning, because the scratch directory is removed when
// the function ends. The spectrum is always copied in as feo.dat, whatever name the PARFILE text
// gives.
Outputs run_feo(const Program& prog, const std::string& parfile,
                const std::vector<std::string>& args = {},
                const std::optional<std::string>& input = std::nullopt) {
  Scratch dir;
  dir.write("PARFILE", parfile);
  dir.copy_in(kFeo);
  Outputs o;
  o.result = run(dir, prog, args, input);
  o.history = dir.read("HISTORY.DAT");
  // The marker keeps a table that was never written apart from one that is empty.
  for (const char* t : kTables) o.tables.push_back(dir.exists(t) ? dir.read(t) : "<missing>");
  return o;
}

// Two missing tables compare equal, so a check of the exit status has to go with this one.
void expect_same_tables(const Outputs& expected, const Outputs& actual) {
  for (std::size_t t = 0; t < std::size(kTables); ++t)
    EXPECT_TRUE(same_text(kTables[t], expected.tables[t], actual.tables[t]));
}

// The one-line PARFILE gives the reference outputs for each program, and every other layout must
// reproduce them in full.
TEST(ParfileLayout, OtherFreeFormatLayoutsReadLikeTheOneLineFile) {
  struct Layout {
    const char* name;
    std::string parfile;
  };
  // Reading goes on across records until eight values are found. In the last layout the 99, 'more'
  // and the rubbish record come after the eighth, so they must have no effect.
  const Layout layouts[] = {
      {"one value per line", "'feo.dat'\n30\n850\n50\n800\n0.5\n2\n0.3\n"},
      {"commas", "'feo.dat',30,850,50,800,0.5,2,0.3\n"},
      {"commas with blanks, one closing a record",
       "'feo.dat', 30, 850,\n  50 , 800, 0.5 ,2, 0.3\n"},
      {"tabs, empty records, values beyond the eighth",
       "\n\t'feo.dat'\t30 850\n\n50\t800 0.5 2 0.3 99 'more'\nrubbish\n"},
  };
  for (const Program& prog : kPrograms) {
    const Outputs reference = run_feo(prog, kFeoFixedParfile);
    // Stops here if the reference run fails, since matching a failed run would prove nothing.
    ASSERT_EQ(reference.result.status, 0) << reference.result.out;
    for (const auto& l : layouts) {
      SCOPED_TRACE(testing::Message() << l.name << " with " << prog.name);
      const Outputs o = run_feo(prog, l.parfile);
      EXPECT_EQ(o.result.status, 0);
      EXPECT_TRUE(same_text("stdout", reference.result.out, o.result.out));
      EXPECT_TRUE(same_text("HISTORY.DAT", reference.history, o.history));
      expect_same_tables(reference, o);
    }
  }
}

// Files saved on Windows end their records with CR LF; both inputs read the
// same as with LF, down to the last byte of every output.
TEST(WindowsLineEnds, ParfileAndSpectrumReadLikeLf) {
  std::string crlf_feo;
  for (const char c : read_file(kFeo)) {
    // Puts a CR before each LF and leaves all other bytes as they are.
    if (c == '\n') crlf_feo += '\r';
    crlf_feo += c;
  }
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    const Outputs reference = run_feo(prog, kFeoFixedParfile);
    Scratch dir;
    // This run is set up by hand because run_feo would copy in the spectrum with its LF line ends.
    dir.write("PARFILE", "'feo.dat' 30 850 50 800 0.5 2 0.3\r\n");
    dir.write("feo.dat", crlf_feo);
    const RunResult r = run(dir, prog, {}, std::nullopt);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(same_text("stdout", reference.result.out, r.out));
    EXPECT_TRUE(same_text("HISTORY.DAT", reference.history, dir.read("HISTORY.DAT")));
    for (std::size_t t = 0; t < std::size(kTables); ++t)
      EXPECT_TRUE(same_text(kTables[t], reference.tables[t], dir.read(kTables[t])));
  }
}

TEST(BlankFileName, NameComesFromTheArgumentOrTheKeyboard) {
  // The prompt ends without a line end and redirected input is not echoed, so two prompts in a row
  // appear as this text twice with nothing between.
  const std::string prompt =
      "File name missing or blank - please enter file name\nUNIT 13? ";
  struct BlankCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;  // nullopt: /dev/null
    int prompts;
    int status;
  };
  // An empty answer brings the prompt again, hence 2 prompts in the third row. With /dev/null the
  // input ends at the first prompt, and the run stops with status 1.
  const BlankCase cases[] = {
      {"name as the first argument", {"feo.dat"}, std::nullopt, 0, 0},
      {"no argument, no input", {}, std::nullopt, 1, 1},
      {"no argument, empty answer, then the name", {}, std::string("\nfeo.dat\n"), 2, 0},
      {"blank argument counts as none", {"   "}, std::string("feo.dat\n"), 1, 0},
      {"answer ending in CR LF", {}, std::string("feo.dat\r\n"), 1, 0},
  };
  for (const Program& prog : kPrograms) {
    const Outputs reference = run_feo(prog, kFeoFixedParfile);
    ASSERT_EQ(reference.result.status, 0) << reference.result.out;
    // The echo shows the blank name: "FNAME=", 11 blanks, then the rest as
    // in the reference run.
    const std::string ref_echo = split_lines(reference.history).at(0);
    // The name field fills columns 7 to 17, so 6 + 11 = 17 characters of the reference echo are
    // replaced and the line keeps its length.
    const std::string echo = "FNAME=" + std::string(11, ' ') + ref_echo.substr(17);
    // Skips the eject and its LF (2), the echo, and the two LFs after it (2). With a 112-character
    // echo the rest starts at offset 116.
    const std::string ref_rest = reference.result.out.substr(2 + ref_echo.size() + 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << prog.name);
      // The quoted empty name is what makes the program look elsewhere; feo.dat is in the
      // directory, so an answer that names it can succeed.
      const Outputs o = run_feo(prog, "'' 30 850 50 800 0.5 2 0.3\n", c.args, c.input);
      EXPECT_EQ(o.result.status, c.status) << o.result.out;
      EXPECT_EQ(count_of(o.result.out, prompt), c.prompts) << o.result.out;
      // The prompts come after the echo, which is why the echo still shows blanks even when a name
      // is supplied later.
      std::string head = "\f\n" + echo + "\n\n";
      for (int i = 0; i < c.prompts; ++i) head += prompt;
      if (c.status == 0) {
        EXPECT_TRUE(same_text("stdout", head + ref_rest, o.result.out));
        // The log is the echo followed directly by the reference's remaining text: prompts appear
        // on the console but must not reach it.
        EXPECT_TRUE(same_text("HISTORY.DAT", echo + reference.history.substr(ref_echo.size()),
                              o.history));
        expect_same_tables(reference, o);
      } else {
        // Only the start is compared, as the text that follows the unanswered prompt is not fixed
        // by this test.
        EXPECT_EQ(o.result.out.rfind(head, 0), 0u) << o.result.out;
        EXPECT_EQ(o.history, echo + "\n\n");
        for (const auto& t : o.tables) EXPECT_EQ(t, "<missing>");
      }
    }
  }
}

}  // namespace
}  // namespace e2e
