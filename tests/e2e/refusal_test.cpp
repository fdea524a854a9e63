// Runs that the set-up, the fit or the output refuse, next to the nearby
// cases that must still run to the end.
#include "e2e_support.hpp"

namespace e2e {
namespace {

// feo.dat with its points changed by `edit`.
template <class Edit>
std::string edited_feo(Edit edit) {
  Points p = read_points(kFeo);
  edit(p.xy);
  return write_points(p);
}

// A smooth energy-scale spectrum, 0 to 1000 eV in steps of 5 eV.
Points energy_spectrum(double mu_scale = 1.0) {
  Points p;
  p.title = "'synthetic energy spectrum'";
  for (int i = 0; i <= 200; ++i) {
    const double e = 5.0 * i;
    p.xy.emplace_back(e, mu_scale * (1.0 + 0.0001 * e));
  }
  return p;
}

// The title and the first `n` points of the 3462-point MnO2 scan, then `tail`.
std::string mno2_head(int n, const std::string& tail = "") {
  const auto lines = split_lines(read_file(kDataDir / "mno2_full.dat"));
  std::string out;
  for (int i = 0; i <= n; ++i) out += lines.at(static_cast<std::size_t>(i)) + "\n";
  return out + tail;
}

struct SetupCase {
  std::string name;
  std::string parfile;
  std::string spectrum_name;
  std::string spectrum;
  int status;
  std::vector<std::string> message;  // parts of the console message (refusals)
  std::string warning;               // the exact standard error
  std::vector<std::string> only_for;  // programs it applies to; empty: both
};

SetupCase refused(std::string name, std::string parfile, std::string spectrum_name,
                  std::string spectrum, std::vector<std::string> message,
                  std::vector<std::string> only_for = {}) {
  return {std::move(name), std::move(parfile), std::move(spectrum_name), std::move(spectrum), 1,
          std::move(message), "", std::move(only_for)};
}

SetupCase runs(std::string name, std::string parfile, std::string spectrum_name,
               std::string spectrum, std::string warning = "",
               std::vector<std::string> only_for = {}) {
  return {std::move(name), std::move(parfile), std::move(spectrum_name), std::move(spectrum), 0,
          {}, std::move(warning), std::move(only_for)};
}

void check_setup_case(const SetupCase& c, const Program& prog) {
  Scratch dir;
  dir.write("PARFILE", c.parfile);
  dir.write(c.spectrum_name, c.spectrum);
  const RunResult r = run(dir, prog);
  ASSERT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(r.err, c.warning);
  const auto console = split_lines(r.out);
  ASSERT_GE(console.size(), 3u) << r.out;
  EXPECT_EQ(console[0], "\f");
  EXPECT_EQ(console[1].rfind("FNAME=", 0), 0u) << console[1];
  EXPECT_EQ(console[2], "");
  const std::string history = dir.read("HISTORY.DAT");
  EXPECT_FALSE(contains(r.out, "Warning")) << "the warning goes to standard error only";
  EXPECT_FALSE(contains(history, "Warning")) << "the warning goes to standard error only";
  if (c.status == 0) {
    EXPECT_EQ(console.back(), "Stop - Program terminated.");
    for (const char* t : kTables) EXPECT_TRUE(dir.exists(t)) << t;
    return;
  }
  for (const auto& part : c.message) EXPECT_TRUE(contains(r.out, part)) << r.out;
  // Refused before any fit was logged: the log holds the echo only.
  EXPECT_EQ(history, console[1] + "\n\n");
  EXPECT_EQ(dir.listing(), (std::set<std::string>{"PARFILE", c.spectrum_name, "HISTORY.DAT"}));
}

TEST(SetupRefusal, UnsoundRangesStopTheRunAndNeighboursRun) {
  const std::string k_fixed = "'k.dat' 2.5 14 3 13.5 0.5 2 0.3\n";
  const std::string e_fixed = "'e.dat' 30 850 50 800 0.5 2 0.3\n";
  const std::string m_fixed = "'m.dat' 30 130 40 120 0.5 2 0.3\n";  // within 139 eV
  const std::string m_note =
      "Note: the low-R level stays high: HR-HN=1.8908535 is 1.13 x HM=1.665987 (the smoothing "
      "search aims at 0.05 x HM); the background leaves much of the signal below R = 0.5 A: "
      "check the spectrum's E0, its edge step and the analysis range\n";
  const std::string m_note_norm =
      "Note: the low-R level stays high: HR-HN=2.897378 is 1.14 x HM=2.5494177 (the smoothing "
      "search aims at 0.05 x HM); the background leaves much of the signal below R = 0.5 A: "
      "check the spectrum's E0, its edge step and the analysis range\n";
  const std::string feo = read_file(kFeo);
  Points e_pair = energy_spectrum();
  e_pair.xy[1].first = e_pair.xy[0].first;  // points 1 and 2 both at 0 eV

  const SetupCase cases[] = {
      refused("a single point", e_fixed, "e.dat", "'single point'\n 10.0  1.0\n",
              {"at least 2 points", "e.dat"}),
      // The spectrum holds at most 1000 points; a final lone number is no point.
      // Its 100 eV range gives a poor reduction, which the note after the run says.
      runs("exactly 1000 points", m_fixed, "m.dat", mno2_head(1000), m_note, {"chiextract"}),
      runs("exactly 1000 points", m_fixed, "m.dat", mno2_head(1000), m_note_norm,
           {"chiextract_norm"}),
      runs("1000 points and a lone number", m_fixed, "m.dat", mno2_head(1000, "  139.3902\n"),
           m_note, {"chiextract"}),
      runs("1000 points and a lone number", m_fixed, "m.dat", mno2_head(1000, "  139.3902\n"),
           m_note_norm, {"chiextract_norm"}),
      refused("1001 points", m_fixed, "m.dat", mno2_head(1001), {"m.dat", "1000"}),
      refused("first two abscissae equal at the edge", e_fixed, "e.dat", write_points(e_pair),
              {"same abscissa", "e.dat"}),
      runs("a repeated abscissa in mid-spectrum", kFeoFixedParfile, "feo.dat",
           edited_feo([](auto& xy) {
             auto copy = xy[199];
             copy.second += 0.01;
             xy.insert(xy.begin() + 200, copy);
           })),
      // Point 201 lies below point 200, point 301 below 300: only the first
      // is named.
      runs("small backward steps", kFeoFixedParfile, "feo.dat",
           edited_feo([](auto& xy) {
             xy[200].first = xy[199].first - 0.5;
             xy[300].first = xy[299].first - 0.25;
           }),
           "Warning: file feo.dat: the abscissae are not ascending: point 201 lies below point "
           "200\n"),
      refused("fewer than 3 analysis points", "'k.dat' 5 5.1 5 5.1 0.5 2 0.3\n", "k.dat",
              kscale_spectrum(), {"fewer than 3", "X1=5", "X2=5.1"}),
      refused("negative X1 on the energy scale", "'feo.dat' -10 850 50 800 0.5 2 0.3\n",
              "feo.dat", feo, {"X1", "-10"}),
      refused("negative XX1 on the energy scale", "'feo.dat' 30 850 -10 800 0.5 2 0.3\n",
              "feo.dat", feo, {"XX1", "-10"}),
      refused("XX1 above XX2", "'feo.dat' 30 850 800 50 0.5 2 0.3\n", "feo.dat", feo,
              {"XX1", "800", "XX2", "50"}),
      refused("FLAT above 1", "'feo.dat' 30 850 50 800 1.5 2 0.3\n", "feo.dat", feo,
              {"FLAT", "1.5"}),
      refused("FLAT below 0", "'feo.dat' 30 850 50 800 -0.25 2 0.3\n", "feo.dat", feo,
              {"FLAT", "-0.25"}),
      // k^-1 is unbounded at k = 0; a window from above 0 never evaluates it.
      refused("negative KPOWER with the window from k = 0", "'k.dat' 2.5 14 0 13.5 0.5 -1 0.3\n",
              "k.dat", kscale_spectrum(), {"KPOWER"}),
      runs("negative KPOWER with the window above k = 0", "'k.dat' 2.5 14 3 13.5 0.5 -1 0.3\n",
           "k.dat", kscale_spectrum()),
      runs("k-scale fixed run", k_fixed, "k.dat", kscale_spectrum()),
      // The absorption overflows the resampling's products to infinity, so the
      // residual sum of the fit is not a number.
      refused("fit on an overflowing absorption", e_fixed, "e.dat",
              write_points(energy_spectrum(3e38)), {"background fit failed"}),
      refused("search on an overflowing absorption logs no pass",
              "'e.dat' 30 850 50 800 0.5 2 0\n", "e.dat", write_points(energy_spectrum(3e38)),
              {"background fit failed"}),
      // A zero absorption gives a zero background: nothing to divide by.
      runs("zero background, plain difference", e_fixed, "e.dat",
           write_points(energy_spectrum(0.0)), "", {"chiextract"}),
      refused("zero background, normalised", e_fixed, "e.dat", write_points(energy_spectrum(0.0)),
              {"chiextract_norm", "background"}, {"chiextract_norm"}),
  };
  for (const auto& c : cases) {
    for (const Program& prog : kPrograms) {
      if (!c.only_for.empty() &&
          std::find(c.only_for.begin(), c.only_for.end(), prog.name) == c.only_for.end())
        continue;
      SCOPED_TRACE(testing::Message() << c.name << " with " << prog.name);
      check_setup_case(c, prog);
    }
  }
}

// A repeated point changes no interpolation pair the resampling uses: below
// the edge the first pair is never interpolated across, and in mid-spectrum
// the scan stops at the first of two equal abscissae. The run must be the
// same as on the unchanged spectrum.
TEST(RepeatedPoint, RunsLikeTheUnchangedSpectrum) {
  struct RepeatCase {
    const char* name;
    std::size_t index;  // the point (from 0) that is written twice
  };
  const RepeatCase cases[] = {{"first point, below the edge", 0},
                              {"point 200, above the edge", 199}};
  for (const Program& prog : kPrograms) {
    Scratch ref;
    ref.write("PARFILE", kFeoFixedParfile);
    ref.copy_in(kFeo);
    const RunResult expected = run(ref, prog);
    ASSERT_EQ(expected.status, 0) << expected.out;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " with " << prog.name);
      Scratch dir;
      dir.write("PARFILE", kFeoFixedParfile);
      dir.write("feo.dat", edited_feo([&](auto& xy) {
                  xy.insert(xy.begin() + static_cast<std::ptrdiff_t>(c.index) + 1, xy[c.index]);
                }));
      const RunResult r = run(dir, prog);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, "") << "equal neighbours are not out of order";
      EXPECT_TRUE(same_text("stdout", expected.out, r.out));
      for (const char* name : {"HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"})
        EXPECT_TRUE(same_text(name, ref.read(name), dir.read(name)));
    }
  }
}

// An output that cannot be created: exit 1, a message naming it, and the
// tables that come after it are not written. A directory in the way stops
// root as well as anybody else.
TEST(OutputRefusal, AnOutputThatCannotBeWrittenStopsTheRun) {
  struct OutputCase {
    const char* blocked;
    std::set<std::string> left;  // what the run directory holds afterwards
  };
  const OutputCase cases[] = {
      {"HISTORY.DAT", {"PARFILE", "feo.dat", "HISTORY.DAT"}},
      {"FT.DAT", {"PARFILE", "feo.dat", "HISTORY.DAT", "FT.DAT"}},
      {"CHI.DAT", {"PARFILE", "feo.dat", "HISTORY.DAT", "FT.DAT", "CHI.DAT"}},
      {"BGR.DAT", {"PARFILE", "feo.dat", "HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT",
                   "BGR.DAT"}},
  };
  for (const Program& prog : kPrograms) {
    Scratch ref;
    ref.write("PARFILE", kFeoFixedParfile);
    ref.copy_in(kFeo);
    ASSERT_EQ(run(ref, prog).status, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.blocked << " blocked, " << prog.name);
      Scratch dir;
      dir.write("PARFILE", kFeoFixedParfile);
      dir.copy_in(kFeo);
      fs::create_directory(dir.file(c.blocked));
      const RunResult r = run(dir, prog);
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_TRUE(contains(r.out, c.blocked)) << r.out;
      EXPECT_EQ(dir.listing(), c.left) << "no temporary or later table is left behind";
      EXPECT_TRUE(fs::is_directory(dir.file(c.blocked)));
      EXPECT_TRUE(fs::is_empty(dir.file(c.blocked)));
      if (std::string(c.blocked) != "HISTORY.DAT") {
        // The log keeps what the fit wrote, and the tables written before
        // the blocked one are complete.
        EXPECT_TRUE(same_text("HISTORY.DAT", ref.read("HISTORY.DAT"), dir.read("HISTORY.DAT")));
        for (const char* t : kTables) {
          if (std::string(t) == c.blocked) break;
          EXPECT_TRUE(same_text(t, ref.read(t), dir.read(t)));
        }
      }
    }
  }
}

TEST(OutputRefusal, ReadOnlyDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    Scratch dir;
    dir.write("PARFILE", kFeoFixedParfile);
    dir.copy_in(kFeo);
    fs::permissions(dir.run_dir(), fs::perms(0555));
    const RunResult r = run(dir, prog);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "HISTORY.DAT")) << r.out;
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"PARFILE", "feo.dat"}));
  }
}

TEST(InputRefusal, ParfileThatIsADirectory) {
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    Scratch dir;
    fs::create_directory(dir.file("PARFILE"));
    dir.copy_in(kFeo);
    const RunResult r = run(dir, prog);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "PARFILE")) << r.out;
    EXPECT_EQ(dir.listing(), (std::set<std::string>{"PARFILE", "feo.dat"}));
  }
}

}  // namespace
}  // namespace e2e
