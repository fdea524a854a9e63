// The library's reduction against the programs: reduce + write_run on the
// bundled examples and the golden inputs give the programs' files byte for
// byte, refusals carry the programs' messages, and read_run reads a run
// folder back.
#include "chiextract/chiextract.hpp"

#include <gmock/gmock.h>

#include "../e2e/e2e_support.hpp"

namespace e2e {
namespace {

using testing::HasSubstr;

// The files compared one by one between program and library. The console text is not among them:
// the program prints it, and only write_run puts it into a file, console.txt.
const char* const kRunFiles[] = {"HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};

// Compares the names as text, not as pointers. Any program other than kChiextractNorm counts as
// the difference variant, so a third program would need a case of its own here.
chiextract::Variant variant_of(const Program& prog) {
  return std::string_view(prog.name) == kChiextractNorm.name ? chiextract::Variant::normalised
                                   : chiextract::Variant::difference;
}

// Every folder holding a PARFILE and its spectrum: the bundled examples and
// the golden inputs.
std::vector<fs::path> run_folders() {
  std::vector<fs::path> folders;
  for (const fs::path& root : {kExamplesDir, kDataDir / "golden"})
    for (const auto& entry : fs::directory_iterator(root))
      if (fs::exists(entry.path() / "PARFILE")) folders.push_back(entry.path());
  // directory_iterator gives entries in no specified order; sorting makes the tests visit the
  // folders in the same order on each run.
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The inputs of `folder` copied into a scratch run directory.
void copy_inputs(const fs::path& folder, const Scratch& dir) {
  // Subfolders are skipped; only the files directly in the folder are copied.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) dir.copy_in(entry.path());
}

// Program and library get a scratch directory each. The program runs on copied inputs in the
// first, the library reads those same inputs and writes its results to the second, and the two
// sets of files are then compared.
TEST(Reduce, WritesTheProgramsFilesByteForByte) {
  for (const fs::path& folder : run_folders()) {
    for (const Program& prog : kPrograms) {
      SCOPED_TRACE(testing::Message() << folder.filename() << " with " << prog.name);
      Scratch by_program, by_library;
      copy_inputs(folder, by_program);
      const RunResult ran = run(by_program, prog);
      // Stops the test here, as a failed run leaves no complete set of files to compare with.
      ASSERT_EQ(ran.status, 0) << ran.out;

      const fs::path inputs = by_program.run_dir();
      const chiextract::Parameters par = chiextract::read_parfile(inputs / "PARFILE");
      const chiextract::Spectrum sp = chiextract::read_spectrum(inputs / par.FNAME);
      std::string streamed;
      chiextract::LogSink sink;
      // The sink receives each line without its newline, so one is added to rebuild the text that
      // r.log must equal.
      sink.line = [&](std::string_view line) { streamed.append(line).push_back('\n'); };
      const chiextract::Reduction r = chiextract::reduce(par, sp, variant_of(prog), sink);
      chiextract::write_run(r, by_library.run_dir());

      EXPECT_EQ(streamed, r.log);
      for (const char* file : kRunFiles)
        EXPECT_TRUE(same_text(file, by_program.read(file), by_library.read(file)));
      EXPECT_TRUE(same_text("console", ran.out, by_library.read("console.txt")));
      // The inputs were never copied into this directory, so the listing is exactly what write_run
      // made: a file too many fails as well as one too few.
      EXPECT_EQ(by_library.listing(),
                (std::set<std::string>{"HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT",
                                       "BGR.DAT", "console.txt"}));
      // A positive S is used as given; zero or a negative value asks for a search. Written with a
      // negation, a NaN would count as a search too.
      EXPECT_EQ(r.searched, !(par.S > 0));
      EXPECT_EQ(r.variant, variant_of(prog));
    }
  }
}

// Ties the structured passes to the text of the log: each pass has one line starting " L=", and
// each transformed pass has one starting " HR=" besides.
TEST(Reduce, PassesMatchTheLog) {
  Scratch dir;
  copy_inputs(kExamplesDir / "feo", dir);
  const chiextract::Parameters par = chiextract::read_parfile(dir.file("PARFILE"));
  const chiextract::Reduction r = chiextract::reduce(
      par, chiextract::read_spectrum(dir.file("feo.dat")), chiextract::Variant::difference);
  const std::vector<std::string_view> lines = r.log_lines();
  // ASSERT rather than EXPECT, because the checks below walk through r.passes and call back(),
  // which needs at least one pass.
  ASSERT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](auto l) {
              return l.starts_with(" L=");
            })),
            r.passes.size());
  std::size_t transformed = 0;
  for (std::size_t i = 0; i < r.passes.size(); ++i) {
    const chiextract::Pass& p = r.passes[i];
    // Passes are numbered from 1 in the order they are stored, so passes[0] has L equal to 1.
    EXPECT_EQ(p.L, static_cast<int>(i) + 1);
    // A pass is transformed unless its B exceeds DLIM; B equal to DLIM still counts as
    // transformed.
    EXPECT_EQ(p.transformed, !(p.B > p.DLIM)) << "pass " << p.L;
    transformed += p.transformed;
  }
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](auto l) {
              return l.starts_with(" HR=");
            })),
            transformed);
  // The S of the whole reduction is the one its last pass used, so no pass may be appended after
  // the value is settled.
  EXPECT_EQ(r.passes.back().S, r.S);
  EXPECT_EQ(r.echo, lines.front());
}

// A reduction run from within another's sink, on the same thread, works on
// arrays of its own: both give what they give alone (the feo search and the
// other examples' runs differ in every table).
TEST(Reduce, OneRunFromAnothersSinkLeavesBothAsAlone) {
  // The default sink has no callbacks set, which gives the runs made alone; the nested case passes
  // its own sink.
  const auto reduce_folder = [](const fs::path& folder, chiextract::LogSink sink = {}) {
    const chiextract::Parameters par = chiextract::read_parfile(folder / "PARFILE");
    return chiextract::reduce(par, chiextract::read_spectrum(folder / par.FNAME),
                              chiextract::Variant::difference, sink);
  };
  const fs::path outer = kExamplesDir / "feo";
  for (const fs::path& inner : run_folders()) {
    // The outer folder would give the same tables as itself, so a mix-up between the two runs
    // could not be seen.
    if (inner == outer) continue;
    SCOPED_TRACE(inner.filename());
    const chiextract::Reduction outer_alone = reduce_folder(outer);
    const chiextract::Reduction inner_alone = reduce_folder(inner);
    std::optional<chiextract::Reduction> inner_nested;
    chiextract::LogSink sink;
    sink.line = [&](std::string_view) {
      // The sink is called for each log line, but the inner reduction runs only on the first,
      // while the outer one is still under way. The optional serves both as the flag for this and
      // as the store for the result.
      if (!inner_nested) inner_nested = reduce_folder(inner);
    };
    const chiextract::Reduction outer_nested = reduce_folder(outer, sink);
    // Also shows that the sink was called at all; without it the loop below would dereference an
    // empty optional.
    ASSERT_TRUE(inner_nested.has_value());
    using Runs = std::pair<const chiextract::Reduction*, const chiextract::Reduction*>;
    // Pointers keep the reductions from being copied into the list. Both pairs are checked, as
    // shared arrays could spoil the outer run, the inner one or both.
    for (const auto& [alone, nested] : {Runs(&outer_alone, &outer_nested), Runs(&inner_alone, &*inner_nested)}) {
      EXPECT_EQ(alone->log, nested->log);
      EXPECT_EQ(alone->chi, nested->chi);
      EXPECT_EQ(alone->background, nested->background);
      EXPECT_EQ(alone->ft_mod, nested->ft_mod);
    }
  }
}

struct RefusalCase {
  std::string name;
  std::string parfile;
  std::string spectrum;  // written as s.dat; empty: no spectrum file
};

// The refusal of the library carries the message the program prints last
// and the log it leaves in HISTORY.DAT.
TEST(Reduce, RefusesWithTheProgramsMessageAndLog) {
  const std::string feo = read_file(kFeo);
  // Each case runs with both programs and need not be refused by both: the loop takes the
  // program's exit status as the truth and asks the same of the library.
  const RefusalCase cases[] = {
      {"range too short", "'s.dat' 30 31 50 800 0.5 2 0.3\n", feo},
      {"window out of order", "'s.dat' 30 850 800 50 0.5 2 0.3\n", feo},
      {"one point", "'s.dat' 30 850 50 800 0.5 2 0.3\n", "'one'\n1 2\n"},
      {"no spectrum file", "'s.dat' 30 850 50 800 0.5 2 0.3\n", ""},
      {"spectrum without title quotes", "'s.dat' 30 850 50 800 0.5 2 0.3\n", "title\n1 2\n"},
      {"zero background (norm)", "'s.dat' 30 850 50 800 0.5 2 0.3\n",
       "'zero'\n0 0\n500 0\n1000 0\n"},
      {"PARFILE short", "'s.dat' 30 850\n", feo},
  };
  for (const RefusalCase& c : cases) {
    for (const Program& prog : kPrograms) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << prog.name);
      Scratch dir;
      dir.write("PARFILE", c.parfile);
      if (!c.spectrum.empty()) dir.write("s.dat", c.spectrum);
      const RunResult ran = run(dir, prog);
      std::optional<std::string> message, log;
      try {
        const chiextract::Parameters par = chiextract::read_parfile(dir.file("PARFILE"));
        // A refusal by read_spectrum may carry no log, although the program has by then written
        // the echo. The expected text is therefore prepared as soon as PARFILE is read, and the
        // catch block replaces it only when the refusal brings a log of its own.
        log = chiextract::echo_line(par) + "\n\n";
        const chiextract::Spectrum sp = chiextract::read_spectrum(dir.file("s.dat"));
        chiextract::reduce(par, sp, variant_of(prog));
      } catch (const chiextract::Refusal& e) {
        message = e.what();
        if (!e.log().empty()) log = e.log();
      }
      // Where the program succeeds, the library must not have thrown, and there is no refusal to
      // compare.
      if (ran.status == 0) {
        EXPECT_FALSE(message) << *message;
        continue;
      }
      EXPECT_EQ(ran.status, 1);
      ASSERT_TRUE(message) << "the library ran what the program refused: " << ran.out;
      // Messages name files as given: the library was given whole paths.
      std::string expected = split_lines(ran.out).back();
      // Swaps the scratch path for the bare name, so that a message about "<scratch>/s.dat" can
      // equal the program's, which says "s.dat". A message naming no file stays as it is.
      for (const std::string name : {"PARFILE", "s.dat"})
        if (const auto at = message->find(dir.file(name).string()); at != std::string::npos)
          message->replace(at, dir.file(name).string().size(), name);
      EXPECT_EQ(*message, expected);
      // A run refused early may leave no HISTORY.DAT; the log is compared only where the program
      // wrote one.
      if (dir.exists("HISTORY.DAT")) {
        ASSERT_TRUE(log);
        EXPECT_EQ(*log, dir.read("HISTORY.DAT"));
      }
    }
  }
}

TEST(Reduce, RefusesSpectraItCannotHold) {
  const chiextract::Parameters par = feo_fixed_parameters();
  chiextract::Spectrum sp;
  sp.x = {1, 2, 3};
  sp.mu = {1, 2};
  EXPECT_THAT([&] { chiextract::reduce(par, sp, chiextract::Variant::difference); },
              testing::ThrowsMessage<chiextract::Refusal>(HasSubstr("must pair up")));
  // Both columns get 1001 values, so the pairing check passes and the refusal comes from the
  // count, one over the limit.
  sp.x.assign(1001, 0.0f);
  sp.mu.assign(1001, 1.0f);
  for (int i = 0; i < 1001; ++i) sp.x[i] = static_cast<float>(i);
  EXPECT_THAT([&] { chiextract::reduce(par, sp, chiextract::Variant::difference); },
              testing::ThrowsMessage<chiextract::Refusal>(HasSubstr("limit of 1000")));
}

// A spectrum made in memory reduces like the same values read from a file.
TEST(Reduce, InMemorySpectrumEqualsTheFile) {
  const chiextract::Spectrum read = chiextract::read_spectrum(kFeo);
  // Only title, x and mu are copied; source and warnings stay as constructed. Equal results thus
  // show that the numbers do not depend on where the spectrum came from.
  chiextract::Spectrum made;
  made.title = read.title;
  made.x = read.x;
  made.mu = read.mu;
  const chiextract::Parameters par = feo_fixed_parameters();
  const auto a = chiextract::reduce(par, read, chiextract::Variant::difference);
  const auto b = chiextract::reduce(par, made, chiextract::Variant::difference);
  EXPECT_EQ(a.log, b.log);
  EXPECT_EQ(a.ft_mod, b.ft_mod);
  EXPECT_EQ(a.background, b.background);
}

// What reading PARFILE and the spectrum warned of goes into the reduction's
// warnings and to the sink, before the set-up's; a search that stops names what the reading found.
TEST(Reduce, HandsOnTheReadingWarningsAndNamesThemInASearchRefusal) {
  Scratch dir;
  // Two things here cause warnings: the 9 is a ninth value where PARFILE has eight, found on
  // reading, and the X2 of 1000 reaches past the data, found by the reduction.
  dir.write("PARFILE", "'feo.dat' 30 1000 50 800 0.5 2 0.3 9\n");
  std::vector<std::string> lines = split_lines(read_file(kFeo));
  lines.at(299) = "  500.0";
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  const chiextract::Parameters par = chiextract::read_parfile(dir.file("PARFILE"));
  const chiextract::Spectrum sp = chiextract::parse_spectrum(text, "feo.dat");
  ASSERT_EQ(par.warnings.size(), 1u);
  ASSERT_EQ(sp.warnings.size(), 1u);
  std::vector<std::string> sunk;
  chiextract::LogSink sink;
  sink.warning = [&](std::string_view w) { sunk.emplace_back(w); };
  const chiextract::Reduction r = chiextract::reduce(par, sp, chiextract::Variant::difference, sink);
  // The sink gets the same warnings in the same order as the result: PARFILE's at index 0, the
  // spectrum's at 1, the reduction's own after them.
  EXPECT_EQ(r.warnings, sunk);
  ASSERT_GE(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0], par.warnings[0]);
  EXPECT_EQ(r.warnings[1], sp.warnings[0]);
  EXPECT_THAT(r.warnings, testing::Contains(HasSubstr("lie beyond the data")));
  EXPECT_GT(r.beyond_data, 0);
  // Warnings stay out of the log, whose text must equal the program's HISTORY.DAT.
  EXPECT_FALSE(contains(r.log, "Warning"));

  // The same spectrum with an absorption no fit survives, searched.
  chiextract::Parameters searched = par;
  // A zero S turns the fixed run into a search, and X2 goes back to 850, the range of the ordinary
  // feo run. The copies still carry the reading warnings of par and sp, which the refusal has to
  // name.
  searched.S = 0;
  searched.X2 = 850;
  chiextract::Spectrum huge = sp;
  // Close to the largest float, about 3.4e38: the sum of just two such values no longer fits a
  // float.
  for (float& mu : huge.mu) mu = 3e38f;
  // A try block instead of ThrowsMessage, since the warnings carried by the refusal are checked
  // along with its message. Without the ADD_FAILURE, a reduction that did not throw would pass
  // unnoticed.
  try {
    chiextract::reduce(searched, huge, chiextract::Variant::difference);
    ADD_FAILURE() << "accepted";
  } catch (const chiextract::Refusal& e) {
    EXPECT_THAT(e.what(), HasSubstr("background fit failed"));
    EXPECT_THAT(e.what(), HasSubstr("; the reading warned: file feo.dat: line 300 holds one "
                                    "number; its pair continues on line 301"));
    EXPECT_EQ(e.warnings().at(1), sp.warnings[0]);
  }
}

TEST(ParseSpectrum, ReadsTextAsTheFileIsReadNamingIt) {
  const chiextract::Spectrum file = chiextract::read_spectrum(kFeo);
  const chiextract::Spectrum text = chiextract::parse_spectrum(read_file(kFeo), "copy.dat");
  EXPECT_EQ(text.title, file.title);
  EXPECT_EQ(text.x, file.x);
  EXPECT_EQ(text.mu, file.mu);
  EXPECT_EQ(text.source, "copy.dat");
  // The text has no file behind it, so the message must use the name passed by the caller.
  EXPECT_THAT([] { chiextract::parse_spectrum("no quotes\n1 2\n", "copy.dat"); },
              testing::ThrowsMessage<chiextract::Refusal>(HasSubstr("Error reading file copy.dat")));
}

TEST(ParfileText, ReadsBackAsTheSameValues) {
  // Values that are hard to write as text: a quote inside a name that PARFILE itself puts in
  // quotes, floats such as 0.1 with no exact binary form, a small exponent, a negative KPOWER and
  // an S of eleven digits. The comparisons are exact, so parfile_text has to print enough digits
  // for each.
  chiextract::Parameters par;
  par.FNAME = "it's.dat";
  par.X1 = 2.8125f;
  par.X2 = 14.9f;
  par.XX1 = 0.1f;
  par.XX2 = 1e-7f;
  par.FLAT = 0.55f;
  par.KPOWER = -3;
  par.S = 1.0000000001e-6;
  Scratch dir;
  dir.write("PARFILE", chiextract::parfile_text(par));
  const chiextract::Parameters back = chiextract::read_parfile(dir.file("PARFILE"));
  EXPECT_EQ(back.FNAME, par.FNAME);
  EXPECT_EQ(back.X1, par.X1);
  EXPECT_EQ(back.X2, par.X2);
  EXPECT_EQ(back.XX1, par.XX1);
  EXPECT_EQ(back.XX2, par.XX2);
  EXPECT_EQ(back.FLAT, par.FLAT);
  EXPECT_EQ(back.KPOWER, par.KPOWER);
  EXPECT_EQ(back.S, par.S);
}

TEST(WriteRun, RefusesAFolderItCannotWriteNamingTheFile) {
  Scratch dir;
  const chiextract::Reduction r = chiextract::reduce(
      feo_fixed_parameters(), chiextract::read_spectrum(kFeo), chiextract::Variant::difference);
  const fs::path missing = dir.run_dir() / "no-such-folder";
  EXPECT_THAT([&] { chiextract::write_run(r, missing); },
              testing::ThrowsMessage<chiextract::Refusal>(
                  HasSubstr("Error opening file " + (missing / "HISTORY.DAT").string())));
  // write_run must not create the folder it was given; the caller has to make it first.
  EXPECT_FALSE(fs::exists(missing));
}

// The tables read back hold the values written, to their 7 digits.
TEST(ReadRun, ReadsAFinishedRunBack) {
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    Scratch dir;
    copy_inputs(kExamplesDir / "feo", dir);
    ASSERT_EQ(run(dir, prog).status, 0);
    const chiextract::Reduction r = chiextract::reduce(
        chiextract::read_parfile(dir.file("PARFILE")),
        chiextract::read_spectrum(dir.file("feo.dat")), variant_of(prog));
    const chiextract::Reduction back = chiextract::read_run(dir.run_dir());
    // The variant is not recovered from the folder and stays unset, whichever program wrote the
    // files.
    EXPECT_FALSE(back.variant);
    EXPECT_TRUE(back.searched);
    EXPECT_EQ(back.NR, r.NR);
    EXPECT_EQ(back.title, r.title);
    EXPECT_EQ(back.log, r.log);
    EXPECT_EQ(back.echo, r.echo);
    EXPECT_EQ(back.window_header, r.window_header);
    EXPECT_EQ(back.range_header, r.range_header);
    EXPECT_EQ(back.parameters.FNAME, "feo.dat");
    // The tolerance is relative above 1 and absolute below: a value of 500 may differ by 5e-4, one
    // of 0.01 by 1e-6. The sizes are compared first, as the loop indexes both vectors by the
    // length of a.
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 1e-6f * std::max(1.0f, std::fabs(b[i]))) return false;
      return true;
    };
    // Pointers avoid copying the columns. Only the first entry spells out std::tuple; the braced
    // ones after it take its type.
    for (const auto& [name, a, b] :
         {std::tuple{"r", &back.r, &r.r}, {"ft_re", &back.ft_re, &r.ft_re},
          {"ft_im", &back.ft_im, &r.ft_im}, {"ft_mod", &back.ft_mod, &r.ft_mod},
          {"k", &back.k, &r.k}, {"chi", &back.chi, &r.chi},
          {"background", &back.background, &r.background},
          {"k_grid", &back.k_grid, &r.k_grid}, {"chikw", &back.chikw, &r.chikw}})
      EXPECT_TRUE(near(*a, *b)) << name;
    // The header figures carry 3 or 5 decimals.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back.window[i], r.window[i], 5e-4) << i;
    // Half a unit of the last printed place: 5e-4 for three decimals, 5e-6 for five.
    EXPECT_NEAR(back.kmin, r.kmin, 5e-4);
    EXPECT_NEAR(back.kmax, r.kmax, 5e-4);
    EXPECT_NEAR(back.S, r.S, 5e-6);
    ASSERT_EQ(back.passes.size(), r.passes.size());
    for (std::size_t i = 0; i < r.passes.size(); ++i) {
      SCOPED_TRACE(i);
      const chiextract::Pass &a = back.passes[i], &b = r.passes[i];
      EXPECT_EQ(a.L, b.L);
      EXPECT_EQ(a.J, b.J);
      EXPECT_EQ(a.transformed, b.transformed);
      // Printed with 6 or 5 decimals in 7 characters; asterisks (read as NaN)
      // from 1 or 10 on.
      const auto printed = [](float read, float value, float limit, float step) {
        // For S, a point and six decimals already fill the 7 characters, so 1.0 does not fit; for
        // B and DLIM, 9.87654 fits and 12.34567 does not. Below the limit the value read may be
        // off by one whole unit of the last place.
        return value >= limit ? std::isnan(read) : std::fabs(read - value) <= step;
      };
      EXPECT_TRUE(printed(a.S, b.S, 1.0f, 1e-6f)) << a.S << " " << b.S;
      EXPECT_TRUE(printed(a.B, b.B, 10.0f, 1e-5f)) << a.B << " " << b.B;
      EXPECT_TRUE(printed(a.DLIM, b.DLIM, 10.0f, 1e-5f)) << a.DLIM << " " << b.DLIM;
      EXPECT_NEAR(a.HM, b.HM, 5e-4);
      EXPECT_NEAR(a.HRDIF, b.HRDIF, 5e-4);
    }
  }
}

// One way to spoil a finished run: a single file replaced or removed. An empty text is not the
// same as none, as it leaves a file of zero length.
struct BrokenRun {
  std::string name;
  std::string file;
  std::optional<std::string> text;  // the file's new text; none: the file is removed
  std::string message;  // part of the refusal
};

TEST(ReadRun, RefusesFoldersThatAreNoFinishedRun) {
  // The program runs once, and each case starts from a fresh copy of its folder, so a refusal can
  // only come from the one file that the case changes.
  Scratch good;
  copy_inputs(kExamplesDir / "feo", good);
  ASSERT_EQ(run(good, kChiextract).status, 0);
  const std::string chi = good.read("CHI.DAT");
  const std::string header = split_lines(chi)[0];
  const BrokenRun cases[] = {
      {"no FT.DAT", "FT.DAT", std::nullopt, "Error opening file"},
      {"no HISTORY.DAT", "HISTORY.DAT", std::nullopt, "HISTORY.DAT"},
      {"a row of three values", "CHI.DAT", header + "\n 1 2 3\n", "line 2: 3 value(s)"},
      {"a word in a row", "BGR.DAT", header + "\n 1 x\n", "line 2: a value that is not a number"},
      {"an empty table", "CHIKN.DAT", "", "the file is empty"},
      {"a header only", "CHI.DAT", header + "\n", "no rows"},
      {"tables of different lengths", "CHI.DAT", header + "\n 1 2\n", "rows where CHI.DAT has 1"},
      {"a log of a run that stopped", "HISTORY.DAT", split_lines(good.read("HISTORY.DAT"))[0] + "\n\n",
       "no measures line"},
      {"a log that is no log", "HISTORY.DAT", "hello\n", "parameter echo"},
  };
  for (const BrokenRun& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    for (const auto& entry : fs::directory_iterator(good.run_dir())) dir.copy_in(entry.path());
    if (c.text)
      dir.write(c.file, *c.text);
    else
      fs::remove(dir.file(c.file));
    EXPECT_THAT([&] { chiextract::read_run(dir.run_dir()); },
                testing::ThrowsMessage<chiextract::Refusal>(HasSubstr(c.message)));
  }
}

// The version is spelled out here, so it has to be changed together with the project's own.
TEST(Version, IsTheProjectVersion) { EXPECT_EQ(chiextract::version(), "1.0.0"); }

}  // namespace
}  // namespace e2e
