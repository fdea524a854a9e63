#pragma once
// Helpers of the batch's end-to-end tests: a series of the bundled examples
// in a scratch folder, chiextract-batch run on it, and each result folder
// checked against the program run in a folder of its own.
#include <spawn.h>
#include <sys/wait.h>

#include <map>

#include "io/csv.hpp"
#include "e2e/e2e_support.hpp"


namespace batch_e2e {

using namespace e2e;

inline const Program kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
inline const char* const kExamples[] = {"as_fluo", "cu10k", "cu_glass", "feo",
                                        "mno2",    "ni_foil", "pt_foil", "zn_soln"};
inline const std::string kMarker = ".chiextract-batch";

// The eight values of a PARFILE's one line, the name in apostrophes first.
inline std::vector<std::string> parfile_values(const fs::path& parfile) {
  std::istringstream in(read_file(parfile));
  std::vector<std::string> v;
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

// The summary's records without the header; `drop_seconds` blanks the
// seconds column, the one thing two runs of the same series differ in.
inline std::vector<std::vector<std::string>> summary_rows(const fs::path& csv,
                                                          bool drop_seconds = true) {
  std::vector<std::vector<std::string>> rows;
  const auto records = chiextract::detail::read_csv(read_file(csv), csv.string());
  for (std::size_t i = 1; i < records.size(); ++i) {
    auto f = records[i].fields;
    if (drop_seconds && f.size() > 11) f[11].clear();
    rows.push_back(f);
  }
  return rows;
}

inline std::vector<std::string> column(const std::vector<std::vector<std::string>>& rows,
                                       std::size_t c) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.at(c));
  return out;
}

inline std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Runs `prog` in `dir` (stdin closed, console and standard error captured
// beside it) and returns what it printed.
inline RunResult run_in(const fs::path& dir, const Program& prog,
                        const std::vector<std::string>& args = {}) {
  std::string cmd = "cd " + shell_quote(dir.string()) + " && timeout 120 " + shell_quote(prog.path);
  for (const auto& a : args) cmd += " " + shell_quote(a);
  const fs::path out = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path err = dir.parent_path() / (dir.filename().string() + ".stderr");
  cmd += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  const int raw = std::system(cmd.c_str());
  RunResult r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// The result folder `folder` against the program run in a fresh folder
// holding only its PARFILE and spectrum copy: the same files byte for byte,
// console.txt the program's console, and nothing else but the marker.
inline void expect_folder_is_program_run(const fs::path& folder, const Program& prog,
                                         const fs::path& scratch) {
  SCOPED_TRACE(folder.string());
  ASSERT_TRUE(fs::exists(folder / kMarker));
  const fs::path dir = scratch / ("rerun-" + folder.filename().string());
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::set<std::string> made = {"HISTORY.DAT", "FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT",
                                      "console.txt", kMarker, "chiextract.png"};
  for (const std::string& f : files_in(folder))
    if (!made.contains(f)) fs::copy_file(folder / f, dir / f);
  const RunResult r = run_in(dir, prog);
  std::set<std::string> expected = files_in(dir);
  expected.insert("console.txt");
  expected.insert(kMarker);
  std::set<std::string> actual = files_in(folder);
  actual.erase("chiextract.png");
  EXPECT_EQ(actual, expected);
  for (const std::string& f : files_in(dir))
    EXPECT_TRUE(same_text(f, read_file(dir / f), read_file(folder / f)));
  EXPECT_TRUE(same_text("console.txt", r.out, read_file(folder / "console.txt")));
}

// The examples with their own parameters as a CSV list, then the same FeO
// spectrum with a fixed S, one with two points out of order, a spectrum the
// set-up refuses and one that does not exist.
struct Series {
  Scratch dir;
  Series() {
    const fs::path series = dir.file("series");
    fs::create_directories(series / "fixed");
    fs::create_directories(series / "odd");
    std::string csv = "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S\n";
    for (const char* name : kExamples) {
      const fs::path from = kExamplesDir / name;
      fs::copy_file(from / (std::string(name) + ".dat"), series / (std::string(name) + ".dat"));
      const auto v = parfile_values(from / "PARFILE");
      csv += std::string(name) + ".dat," + v[1] + "," + v[2] + "," + v[3] + "," + v[4] + "," +
             v[5] + "," + v[6] + "," + v[7] + "\n";
    }
    fs::copy_file(kExamplesDir / "feo/feo.dat", series / "fixed/feo.dat");
    csv += "fixed/feo.dat,30,850,50,800,0.5,2,0.3\n";
    Points odd = read_points(kExamplesDir / "feo/feo.dat");
    std::swap(odd.xy[40], odd.xy[41]);
    write_file(series / "odd/feo.dat", write_points(odd));
    csv += "odd/feo.dat,30,850,50,800,0.5,2,0\n";
    write_file(series / "bad.dat", "'one point'\n1 2\n");
    csv += "bad.dat,30,850,50,800,0.5,2,0\n";
    csv += "missing.dat,30,850,50,800,0.5,2,0\n";
    write_file(series / "series.csv", csv);
  }
};

// A child process of its own, for a batch the test stops part way; its
// standard error goes to `err`.
class Background {
 public:
  Background(const fs::path& dir, const Program& prog, const std::vector<std::string>& args,
             const fs::path& err = "/dev/null") {
    std::vector<std::string> words = {"/bin/sh", "-c", ""};
    std::string cmd = "cd " + shell_quote(dir.string()) + " && exec " + shell_quote(prog.path);
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " </dev/null >/dev/null 2>" + shell_quote(err.string());
    words[2] = cmd;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void signal(int s) const { kill(pid_, s); }
  // The exit status; -1 when it did not exit normally.
  int wait() {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace batch_e2e
