// chiextract-batch run on series of the bundled examples: every result
// folder is what the program leaves, the summary is in input order, and
// interrupted, resumed and sharded runs end with the same results.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "batch_support.hpp"

namespace batch_e2e {
namespace {

// The series lists twelve spectra: the eight examples are rows 0 to 7, then come fixed/feo.dat,
// odd/feo.dat, bad.dat and missing.dat as rows 8 to 11. The row indexes and names below rest on
// that order, so a spectrum added to Series shifts them.
TEST(BatchFolders, AreWhatEachProgramLeavesInAFolderOfItsOwn) {
  const Series s;
  for (const Program& prog : kPrograms) {
    SCOPED_TRACE(prog.name);
    const std::string out = std::string("out-") + prog.name;
    std::vector<std::string> args = {"--quiet", "-j", "4", "--list", "series/series.csv", "-o", out};
    if (prog.path == kChiextractNorm.path) args.insert(args.begin(), "--norm");
    const RunResult r = run_in(s.dir.run_dir(), kBatch, args);
    EXPECT_EQ(r.status, 1) << r.err;  // two spectra are refused
    EXPECT_EQ(r.err, "");
    const auto rows = summary_rows(s.dir.file(out + "/summary.csv"));
    // The example feo takes the plain name, so fixed/feo.dat and odd/feo.dat become feo-2 and
    // feo-3. Four workers may finish in another order, but the summary has to follow the list.
    std::vector<std::string> expected_names(std::begin(kExamples), std::end(kExamples));
    for (const char* n : {"feo-2", "feo-3", "bad", "missing"}) expected_names.push_back(n);
    EXPECT_EQ(column(rows, 0), expected_names);
    EXPECT_EQ(column(rows, 1).back(), "series/missing.dat");
    for (const auto& row : rows) {
      SCOPED_TRACE(row[0]);
      const bool refused = row[0] == "bad" || row[0] == "missing";
      EXPECT_EQ(row[2], refused ? "refused" : "ok");
      EXPECT_EQ(row[3], refused ? "1" : "0");
      // Refused rows go through the same check: their folders must hold what the program itself
      // leaves behind when it refuses, its console text included.
      expect_folder_is_program_run(s.dir.file(out + "/" + row[0]), prog, s.dir.base());
    }
    // Row 9 is odd/feo.dat, the FeO spectrum with points 40 and 41 swapped. It still runs, so its
    // message is a warning and its status stays ok. The blanks put round column 10 let the search
    // find "order" as a whole word, even at either end of the cell.
    const auto& odd = rows[9];
    EXPECT_EQ(odd[12].rfind("Warning: file feo.dat: the abscissae are not ascending", 0), 0u) << odd[12];
    EXPECT_NE((" " + odd[10] + " ").find(" order "), std::string::npos);
    EXPECT_EQ(rows[10][12], "Error: spectrum file bad.dat has 1 point(s); the resampling onto the "
                            "k grid needs at least 2 points");
    EXPECT_EQ(rows[11][12].rfind("Error opening file missing.dat", 0), 0u);
    // The partial summary holds the same rows, in the order they finished.
    auto partial = summary_rows(s.dir.file(out + "/summary.partial.csv"));
    // The order of finishing changes from run to run with -j 4, so both sets of rows are sorted
    // before they are compared. The seconds were already blanked by summary_rows.
    std::sort(partial.begin(), partial.end());
    auto sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(partial, sorted);
  }
}

// --export adds NAME.chi and NAME.chir to a folder that went through, and
// a folder done without them is redone when --resume meets --export.
TEST(BatchFolders, ExportWritesTheFittingFilesBesideTheRun) {
  Scratch dir;
  dir.copy_in(kExamplesDir / "feo/feo.dat");
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  dir.write("bad.dat", "'one point'\n1 2\n");
  // This first run leaves a finished feo folder without export files. The second run would have
  // nothing to do for feo under --resume alone, so the files it finds there show that --export
  // forced the redo.
  ASSERT_EQ(run_in(dir.run_dir(), kBatch, {"--quiet", "-o", "out", "PARFILE", "feo.dat"}).status, 0);
  EXPECT_FALSE(fs::exists(dir.file("out/feo/feo.chi")));
  const RunResult r = run_in(dir.run_dir(), kBatch,
                             {"--quiet", "--resume", "--export", "-o", "out", "PARFILE", "feo.dat",
                              "bad.dat"});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* file : {"out/feo/feo.chi", "out/feo/feo.chir"}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> lines = split_lines(dir.read(file));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("#"));
  }
  // The chi column is CHI.DAT's, value for value.
  const std::vector<std::string> chi = split_lines(dir.read("out/feo/CHI.DAT"));
  // Comment lines are dropped and the first 32 characters of each data line are kept, which must
  // equal the whole line of CHI.DAT. CHI.DAT has one heading line more, hence the size check and
  // the pairing of exported line i with CHI.DAT line i + 1.
  std::vector<std::string> exported;
  for (const std::string& line : split_lines(dir.read("out/feo/feo.chi")))
    if (!line.starts_with("#")) exported.push_back(line.substr(0, 32));
  ASSERT_EQ(exported.size() + 1, chi.size());
  for (std::size_t i = 0; i < exported.size(); ++i) EXPECT_EQ(exported[i], chi[i + 1]) << i;
  EXPECT_FALSE(fs::exists(dir.file("out/bad/bad.chi")));
}

// Prepared folders listed, by a plain list or a CSV: each spectrum runs
// with its own folder's PARFILE (the raw files give different ranges and
// windows), with no PARFILE for all; a CSV cell still overrides a value.
// Each result folder is what chiextract leaves in the preparation's folder.
TEST(BatchFolders, ListedPreparedFoldersRunWithTheirOwnPARFILE) {
  const Program prep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
  Scratch dir;
  const char* const raws[] = {"feo_rt1.xdi", "cu_10k.xmu", "ni_metal_rt.xdi"};
  for (const char* raw : raws) {
    dir.copy_in(fs::path(RAW_DIR) / raw);
    const std::string stem = fs::path(raw).stem().string();
    std::vector<std::string> args = {"--dir", "prepared/" + stem, raw};
    if (stem == "cu_10k") args.insert(args.begin(), {"--mu", "2"});
    ASSERT_EQ(run_in(dir.run_dir(), prep, args).status, 0) << raw;
  }
  // Entries are relative to the list's own folder, so feo_rt1 means prepared/feo_rt1. The trailing
  // slash of cu_10k/ must not change the name of its result, which is expected as cu_10k.
  dir.write("prepared/folders.txt", "# one a line\nfeo_rt1\ncu_10k/\nni_metal_rt\n");
  // S is the one value column here. The cell 0.3 replaces the value from feo_rt1's PARFILE, while
  // the empty cells of the other two rows leave their PARFILE values alone.
  dir.write("prepared/folders.csv", "spectrum,S\nfeo_rt1,0.3\ncu_10k,\nni_metal_rt,\n");
  for (const char* list : {"prepared/folders.txt", "prepared/folders.csv"}) {
    SCOPED_TRACE(list);
    const RunResult r =
        run_in(dir.run_dir(), kBatch, {"--quiet", "--no-figures", "-o", "out", "--list", list});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = summary_rows(dir.file("out/summary.csv"));
    EXPECT_EQ(column(rows, 0), (std::vector<std::string>{"feo_rt1", "cu_10k", "ni_metal_rt"}));
    const bool csv = std::string(list).ends_with(".csv");
    for (const auto& row : rows) {
      SCOPED_TRACE(row[0]);
      EXPECT_EQ(row[2], "ok") << row[12];
      // The expected values are read as text from the prepared PARFILE, name included, and S is
      // the last of the eight. Only the CSV run changes one: for feo_rt1 the last text becomes
      // 0.3, and the result's PARFILE must then match word for word.
      std::vector<std::string> values = parfile_values(dir.file("prepared/" + row[0] + "/PARFILE"));
      if (csv && row[0] == "feo_rt1") values.back() = "0.3";
      EXPECT_EQ(parfile_values(dir.file("out/" + row[0] + "/PARFILE")), values);
      expect_folder_is_program_run(dir.file("out/" + row[0]), e2e::kChiextract, dir.base());
    }
    // Both lists write to out, so it is emptied between them; otherwise results of the plain list
    // could be taken for those of the CSV.
    fs::remove_all(dir.file("out"));
  }
  // A folder without a PARFILE, and a spectrum in a list without one.
  fs::create_directories(dir.file("prepared/empty"));
  dir.write("prepared/bad.txt", "feo_rt1\nempty\n");
  const RunResult empty = run_in(dir.run_dir(), kBatch, {"--quiet", "--list", "prepared/bad.txt"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_TRUE(contains(empty.err, "line 2: the folder prepared/empty holds no PARFILE")) << empty.err;
  // The first line is a prepared folder and the second a spectrum file inside it. With no PARFILE
  // on the command line the file has no parameters to run with, so the whole list is refused with
  // status 2, as a usage error.
  dir.write("prepared/mixed.txt", "feo_rt1\nfeo_rt1/feo_rt1.dat\n");
  const RunResult mixed = run_in(dir.run_dir(), kBatch, {"--quiet", "--list", "prepared/mixed.txt"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_TRUE(contains(mixed.err, "line 2 names feo_rt1/feo_rt1.dat, which is no folder")) << mixed.err;
}

TEST(BatchFolders, NamesAreSafeUniqueAndInsideOut) {
  Scratch dir;
  const fs::path feo = kExamplesDir / "feo/feo.dat";
  const std::vector<std::string> paths = {
      "a/feo.dat", "b/feo.dat", "Fe 300K.dat", "a_very_long_spectrum_name.dat",
      "caf\xc3\xa9.dat", "summary.csv.dat", "..dat", "up/../feo.dat", "a<b>&\"c'.dat"};
  for (const std::string& p : paths) {
    // For up/../feo.dat this creates the folder up, without which the path could not be resolved.
    // The file itself then lands in the run folder, beside PARFILE.
    fs::create_directories(dir.file(p).parent_path());
    if (!fs::exists(dir.file(p))) fs::copy_file(feo, dir.file(p));
  }
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  // The listing is taken after the inputs are in place. Once out is erased from the later listing
  // the two must agree, so the run may leave nothing beside its inputs.
  const auto before = dir.listing();
  std::vector<std::string> args = {"--quiet", "-o", "out", "PARFILE"};
  args.insert(args.end(), paths.begin(), paths.end());
  const RunResult r = run_in(dir.run_dir(), kBatch, args);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = summary_rows(dir.file("out/summary.csv"));
  // The names follow input order. The two bytes of the accented letter give two underscores,
  // summary.csv-2 keeps clear of the batch's own summary.csv, and the stem of "..dat" is a single
  // dot, which as a folder name would mean out itself, so it becomes an underscore.
  EXPECT_EQ(column(rows, 0),
            (std::vector<std::string>{"feo", "feo-2", "Fe 300K", "a_very_long_spectrum_name",
                                      "caf__", "summary.csv-2", "_", "feo-3", "a<b>&\"c'"}));
  auto after = dir.listing();
  after.erase("out");
  EXPECT_EQ(after, before);
  for (const auto& row : rows) {
    expect_folder_is_program_run(dir.file("out/" + row[0]), kChiextract, dir.base());
  }
  // The folder keeps the long name, but the copy inside is cut to 16 characters with its extension
  // kept: twelve of the stem and four for ".dat". In the next check the blank stays in the
  // folder's name and turns into an underscore in the copy's.
  EXPECT_TRUE(fs::exists(dir.file("out/a_very_long_spectrum_name/a_very_long_.dat")));
  EXPECT_TRUE(fs::exists(dir.file("out/Fe 300K/Fe_300K.dat")));
  // The page shows such names as text and links them percent-encoded.
  const std::string page = dir.read("out/report.html");
  EXPECT_FALSE(contains(page, "a<b>"));
  EXPECT_TRUE(contains(page, ">a&lt;b&gt;&amp;&quot;c&#39;</a>"));
  EXPECT_TRUE(contains(page, "href=\"a%3Cb%3E%26%22c%27/\""));
  EXPECT_TRUE(contains(page, "href=\"Fe%20300K/\""));
}

// OUT chosen so that a spectrum's folder is the one it lies in: the
// spectrum is its own copy and must come out of the run unharmed.
TEST(BatchFolders, ASpectrumInItsOwnFolderIsKept) {
  Scratch dir;
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  fs::create_directories(dir.file("feo"));
  dir.copy_in(kExamplesDir / "feo/feo.dat", "feo/feo.dat");
  // With OUT as "." the result folder for the name feo is ./feo, where the spectrum already lies.
  // Source and copy are therefore one file, and clearing the folder or copying over it would
  // destroy the input.
  const RunResult r = run(dir, kBatch, {"--quiet", "-o", ".", "PARFILE", "feo/feo.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("feo/feo.dat"), read_file(kExamplesDir / "feo/feo.dat"));
  expect_folder_is_program_run(dir.file("feo"), kChiextract, dir.base());
  // Once more over the results of the first run.
  EXPECT_EQ(run(dir, kBatch, {"--quiet", "-o", ".", "PARFILE", "feo/feo.dat"}).status, 0);
  // The second run finds its own earlier results beside the spectrum, so replacing those must
  // spare the input too.
  EXPECT_EQ(dir.read("feo/feo.dat"), read_file(kExamplesDir / "feo/feo.dat"));
}

// One command line and what it must end with: status 0 when all spectra ran, 1 when a spectrum was
// refused, 2 when the command itself was wrong. An empty message is found in any text, so such a
// case checks the status and the empty standard output.
struct ExitCase {
  std::string what;
  std::vector<std::string> args;
  int status;
  std::string message;  // part of standard error
};

TEST(BatchExit, StatusesOfRunsAndUsageErrors) {
  Scratch dir;
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  dir.copy_in(kExamplesDir / "feo/feo.dat");
  dir.write("bad.dat", "'one point'\n1 2\n");
  dir.write("list.csv", "spectrum,X1,X9\nfeo.dat,1,2\n");
  dir.write("in-the-way", "");
  // Shards are counted from 0, so 0/2 and 1/2 are the valid halves and 2/2 is out of range. The
  // cases share one scratch folder and run in order, so out already holds results after the first.
  const ExitCase cases[] = {
      {"all ran", {"PARFILE", "feo.dat"}, 0, ""},
      {"one refused", {"PARFILE", "feo.dat", "bad.dat"}, 1, ""},
      {"no arguments", {}, 2, "give a PARFILE and at least one spectrum"},
      {"no spectrum", {"PARFILE"}, 2, "give a PARFILE and at least one spectrum"},
      {"PARFILE missing", {"NOPARFILE", "feo.dat"}, 2, "Error opening file NOPARFILE"},
      {"list missing", {"--list", "none.csv"}, 2, "Error opening file none.csv"},
      {"list malformed", {"--list", "list.csv"}, 2, "list.csv: line 1: unknown column 'X9'"},
      {"spectra beside a list", {"--list", "list.csv", "PARFILE", "feo.dat"}, 2, "at most a PARFILE"},
      {"shard out of range", {"--shard", "2/2", "PARFILE", "feo.dat"}, 2, "--shard 2/2"},
      {"shard not a fraction", {"--shard", "1", "PARFILE", "feo.dat"}, 2, "--shard 1"},
      {"no threads", {"-j", "0", "PARFILE", "feo.dat"}, 2, "--jobs"},
      {"unknown option", {"--fast", "PARFILE", "feo.dat"}, 2, "--fast"},
      {"output folder blocked", {"-o", "in-the-way", "PARFILE", "feo.dat"}, 2, "in-the-way"},
      {"merge of no batch", {"--merge", "."}, 2, "spectra.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--quiet"};
    // A case that brings its own -o keeps it; the others get "-o out". Without this the
    // blocked-folder case would name two output folders.
    if (std::find(c.args.begin(), c.args.end(), "-o") == c.args.end()) args = {"--quiet", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(dir, kBatch, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // Even for usage errors standard output stays empty; what the batch has to say goes to
    // standard error.
    EXPECT_EQ(r.out, "");
  }
}

TEST(BatchProgress, InPlaceOnATerminalPlainLinesOtherwiseNoneWhenQuiet) {
  Scratch dir;
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  dir.copy_in(kExamplesDir / "feo/feo.dat");
  // The same spectrum given twice counts as two jobs, hence 2/2 in the last line. Standard error
  // is captured here, not a terminal, so no carriage return may appear in it.
  const RunResult shown = run(dir, kBatch, {"-o", "out", "PARFILE", "feo.dat", "feo.dat"});
  EXPECT_EQ(shown.status, 0);
  ASSERT_FALSE(shown.err.empty());
  EXPECT_EQ(shown.err.find('\r'), std::string::npos);
  EXPECT_TRUE(split_lines(shown.err).back().starts_with("2/2 done, 0 refused, ")) << shown.err;
  EXPECT_EQ(run(dir, kBatch, {"--quiet", "-o", "out", "PARFILE", "feo.dat"}).err, "");
  // On a terminal (script(1), of Debian's essential bsdutils, gives it one)
  // the line is rewritten in place.
  {
    // Two shells read this command, so it is quoted twice: the inner shell_quote protects the
    // program's path from the shell that script starts, the outer one passes the whole command to
    // script as one word. The /dev/null after it takes script's own record of the session.
    const std::string cmd = "cd " + shell_quote(dir.run_dir().string()) + " && script -qec " +
                            shell_quote(shell_quote(kBatch.path) + " -o out PARFILE feo.dat") +
                            " /dev/null </dev/null";
    std::string typed;
    // If popen fails, typed stays empty and the check after it fails, so a terminal that could not
    // be set up does not pass unnoticed. The loop reads to the end of output before pclose waits
    // for the child.
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) typed.append(buf, n);
      pclose(p);
    }
    EXPECT_TRUE(contains(typed, "\r1/1 done, 0 refused, ")) << typed;
  }
}

// A spectrum path that is a named pipe holds its worker until the test
// writes the spectrum into it: the batch is stopped at a known point.
TEST(BatchResume, AfterAStopGoesOnAndEndsAsAnUninterruptedRun) {
  Scratch dir;
  dir.copy_in(kExamplesDir / "feo/PARFILE");
  const std::string feo = read_file(kExamplesDir / "feo/feo.dat");
  // One worker makes the stopping point certain: a0, a1 and a2 are finished before held.dat is
  // opened, and the three spectra after it cannot have begun. With more workers the counts below
  // would vary.
  std::vector<std::string> args = {"--quiet", "-j", "1", "PARFILE"};
  for (int i = 0; i < 3; ++i) {
    dir.write("a" + std::to_string(i) + ".dat", feo);
    args.push_back("a" + std::to_string(i) + ".dat");
  }
  ASSERT_EQ(mkfifo(dir.file("held.dat").c_str(), 0600), 0);
  args.push_back("held.dat");
  for (const char* ex : {"mno2", "zn_soln", "pt_foil"}) {
    dir.copy_in(kExamplesDir / ex / (std::string(ex) + ".dat"));
    args.push_back(std::string(ex) + ".dat");
  }
  // Options go in front of the shared arguments, so the stopped, resumed and uninterrupted runs
  // get the same spectra in the same order and differ in the output folder and --resume alone.
  auto with_out = [&](const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"-o", out};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), args.begin(), args.end());
    return a;
  };

  Background batch(dir.run_dir(), kBatch, with_out("out"), dir.file("stopped.err"));
  ASSERT_TRUE(batch.started());
  // A writer's non-blocking open succeeds once the batch has the pipe open
  // for reading: its one worker is then on the spectrum after the first
  // three. Stop the batch there, then let the spectrum arrive.
  int pipe = -1;
  // Opening a pipe for writing without blocking fails while nobody reads it, so the open is tried
  // every 10 ms, up to 6000 times or about a minute.
  for (int i = 0; i < 6000 && pipe < 0; ++i) {
    pipe = ::open(dir.file("held.dat").c_str(), O_WRONLY | O_NONBLOCK);
    if (pipe < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(pipe, 0) << "the batch never opened the pipe";
  // Blocking mode is restored for the writes. Otherwise a spectrum larger than the pipe's free
  // space could make write return -1 and fail the test.
  fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) & ~O_NONBLOCK);
  // Four lines are the header and the rows of a0, a1 and a2: partial results are on disk while the
  // batch still runs.
  EXPECT_EQ(split_lines(dir.read("out/summary.partial.csv")).size(), 4u);
  batch.signal(SIGTERM);
  // The pause gives the batch time to take the signal while its worker still waits for data. If
  // the spectrum came first, the worker could finish it and start on mno2, and the count of 4
  // would be wrong.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (std::size_t at = 0; at < feo.size();) {
    const ssize_t n = ::write(pipe, feo.data() + at, feo.size() - at);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
  }
  ::close(pipe);
  // The worker sees the end of the spectrum once the pipe is closed, so held is completed before
  // the batch ends. wait() returns -1 for a process killed by a signal, so 128 + SIGTERM means
  // that the batch caught it and exited by itself.
  EXPECT_EQ(batch.wait(), 128 + SIGTERM);
  const std::string said = dir.read("stopped.err");
  EXPECT_TRUE(contains(said, "Stopped by SIGTERM: 4 of 7 spectra are done, kept in out/; "
                             "the same command with --resume goes on from there")) << said;
  // The seconds are kept this time: equal seconds after the resume are the sign that a row was
  // kept and not computed again.
  const auto stopped = summary_rows(dir.file("out/summary.csv"), false);
  EXPECT_EQ(column(stopped, 0), (std::vector<std::string>{"a0", "a1", "a2", "held"}));

  // A plain file with the same bytes takes the pipe's place. Reading a pipe without a writer would
  // block the resumed run, and the unchanged bytes let the finished result of held still count.
  fs::remove(dir.file("held.dat"));
  dir.write("held.dat", feo);
  const RunResult resumed = run(dir, kBatch, with_out("out", {"--resume"}));
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const auto after = summary_rows(dir.file("out/summary.csv"), false);
  ASSERT_EQ(after.size(), 7u);
  // The four done before the stop were kept as they were, seconds included.
  for (std::size_t i = 0; i < stopped.size(); ++i) EXPECT_EQ(after[i], stopped[i]);

  const RunResult whole = run(dir, kBatch, with_out("whole"));
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(summary_rows(dir.file("out/summary.csv")), summary_rows(dir.file("whole/summary.csv")));
  for (const auto& row : after)
    for (const char* f : {"HISTORY.DAT", "FT.DAT", "console.txt", "PARFILE"})
      EXPECT_EQ(dir.read("out/" + row[0] + "/" + f), dir.read("whole/" + row[0] + "/" + f));

  // Changed inputs are redone: a spectrum's bytes, then the parameters.
  dir.copy_in(kExamplesDir / "ni_foil/ni_foil.dat", "a1.dat");
  ASSERT_EQ(run(dir, kBatch, with_out("out", {"--resume"})).status, 0);
  EXPECT_EQ(dir.read("out/a1/a1.dat"), read_file(kExamplesDir / "ni_foil/ni_foil.dat"));
  EXPECT_NE(summary_rows(dir.file("out/summary.csv"))[1][4], after[1][4]);
  // S, the last value, is now 0.3 for the whole series. Finding it in column 4 of every row shows
  // that no result made with the old parameters was kept.
  dir.write("PARFILE", "'feo.dat' 30 850 50 800 0.5 2 0.3\n");
  ASSERT_EQ(run(dir, kBatch, with_out("out", {"--resume"})).status, 0);
  for (const auto& row : summary_rows(dir.file("out/summary.csv"))) EXPECT_EQ(row[4], "0.3");
}

TEST(BatchShards, MergedEqualOneRun) {
  const Series s;
  const fs::path run_dir = s.dir.run_dir();
  const std::vector<std::string> list = {"--quiet", "--list", "series/series.csv"};
  auto args = [&](std::vector<std::string> a) {
    a.insert(a.begin(), list.begin(), list.end());
    return a;
  };
  ASSERT_EQ(run_in(run_dir, kBatch, args({"-o", "one"})).status, 1);
  // Three shards into one folder, as a job array does, and two into folders
  // of their own.
  for (const char* shard : {"0/3", "1/3", "2/3"}) {
    // The shards deal the twelve spectra out in turn: 0/3 takes rows 0, 3, 6 and 9 and meets no
    // refusal, 1/3 gets bad at row 10 and 2/3 gets missing at row 11. That is why only the first
    // returns 0. Of two shards, each gets one of the refused spectra.
    const RunResult r = run_in(run_dir, kBatch, args({"--shard", shard, "-o", "shared"}));
    EXPECT_EQ(r.status, std::string(shard) == "0/3" ? 0 : 1) << shard << r.err;
  }
  EXPECT_FALSE(fs::exists(s.dir.file("shared/summary.csv")));
  for (const char* shard : {"0/2", "1/2"})
    ASSERT_EQ(run_in(run_dir, kBatch, args({"--shard", shard, "-o", std::string("part") + shard[0]})).status, 1);

  // Without -o the merge of a single folder writes its summary and report into that folder. Status
  // 1 comes from the two refused spectra, as in the undivided run.
  const RunResult merged = run_in(run_dir, kBatch, {"--quiet", "--merge", "shared"});
  EXPECT_EQ(merged.status, 1) << merged.err;
  const RunResult apart = run_in(run_dir, kBatch, {"--quiet", "--merge", "part0", "part1", "-o", "apart"});
  EXPECT_EQ(apart.status, 1) << apart.err;
  const auto one = summary_rows(s.dir.file("one/summary.csv"));
  EXPECT_EQ(summary_rows(s.dir.file("shared/summary.csv")), one);
  EXPECT_EQ(summary_rows(s.dir.file("apart/summary.csv")), one);
  EXPECT_TRUE(fs::exists(s.dir.file("shared/report.html")));
  // Merging does not move the results: cu10k, row 1, was done by shard 1/2, and the report in
  // apart links to it where it lies, in part1.
  EXPECT_TRUE(contains(read_file(s.dir.file("apart/report.html")), "href=\"../part1/cu10k/\""));
  for (const auto& row : one) {
    const fs::path folder = s.dir.file("one/" + row[0]);
    EXPECT_EQ(files_in(s.dir.file("shared/" + row[0])), files_in(folder));
    for (const std::string& f : files_in(folder)) {
      if (f == kMarker) continue;  // it holds the seconds
      EXPECT_EQ(read_file(s.dir.file("shared/" + row[0] + "/" + f)), read_file(folder / f))
          << row[0] << "/" << f;
    }
  }

  // A shard that never ran: the merge says what is missing.
  fs::remove_all(s.dir.file("part1"));
  // Only the even rows remain, so six spectra have no result and the first of them is row 1,
  // cu10k. The merge still writes a summary of the six it has.
  const RunResult partial = run_in(run_dir, kBatch, {"--merge", "part0", "-o", "half"});
  EXPECT_EQ(partial.status, 1);
  EXPECT_TRUE(contains(partial.err, "6 of 12 spectra have no result yet (the first is cu10k)")) << partial.err;
  EXPECT_EQ(summary_rows(s.dir.file("half/summary.csv")).size(), 6u);
}

}  // namespace
}  // namespace batch_e2e
