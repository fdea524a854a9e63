#pragma once
// Helpers for the end-to-end tests: a scratch directory per test, running a
// built program in it with stdin redirected and the console captured, and
// reading back what the run left on disk.
//
// Layout of a scratch directory:
//   <base>/run/        the program's working directory (inputs and outputs)
//   <base>/stdout.txt  the console
//   <base>/stderr.txt  standard error
//   <base>/stdin.txt   standard input, when a test supplies one
// The captures live outside run/ so a test can check exactly which files the
// program left in its working directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../feo_fixed.hpp"

namespace e2e {

namespace fs = std::filesystem;

struct Program {
  const char* name;  // also the folder name of its expected outputs
  const char* path;
};

inline const Program kChiextract{"chiextract", CHIEXTRACT_BIN};
inline const Program kChiextractNorm{"chiextract_norm", CHIEXTRACT_NORM_BIN};
inline const Program kPrograms[] = {kChiextract, kChiextractNorm};

inline const fs::path kDataDir{E2E_DATA_DIR};
inline const fs::path kExamplesDir{EXAMPLES_DIR};

inline const char* const kTables[] = {"FT.DAT", "CHI.DAT", "CHIKN.DAT", "BGR.DAT"};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << "cannot write " << p;
}

// Lines of a text without their LF; a final LF does not start another line.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos;
       pos = text.find(part, pos + part.size()))
    ++n;
  return n;
}

// Byte-for-byte comparison; on a mismatch names the first differing line.
inline testing::AssertionResult same_text(const std::string& what, const std::string& expected,
                                          const std::string& actual) {
  if (expected == actual) return testing::AssertionSuccess();
  const auto e = split_lines(expected);
  const auto a = split_lines(actual);
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  auto msg = testing::AssertionFailure();
  msg << what << " differs (" << expected.size() << " bytes expected, " << actual.size()
      << " actual); first difference at line " << i + 1 << ":\n  expected: "
      << (i < e.size() ? "\"" + e[i] + "\"" : std::string("<end of file>"))
      << "\n  actual:   " << (i < a.size() ? "\"" + a[i] + "\"" : std::string("<end of file>"));
  if (i >= e.size() && i >= a.size()) msg << "\n  (the files differ only in their line ends)";
  return msg;
}

// A unique scratch directory, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "chiextract-e2e-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = templ;
    fs::create_directory(run_dir());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    // A test may have made the directory read-only; give it back first.
    fs::permissions(run_dir(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base_, ec);
  }

  fs::path base() const { return base_; }
  fs::path run_dir() const { return base_ / "run"; }
  fs::path file(const std::string& name) const { return run_dir() / name; }
  bool exists(const std::string& name) const { return fs::exists(file(name)); }
  std::string read(const std::string& name) const { return read_file(file(name)); }
  void write(const std::string& name, const std::string& text) const {
    write_file(file(name), text);
  }
  void copy_in(const fs::path& from, const std::string& as = {}) const {
    fs::copy_file(from, file(as.empty() ? from.filename().string() : as),
                  fs::copy_options::overwrite_existing);
  }

  // Names of the entries the run directory holds.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(run_dir())) names.insert(e.path().filename());
    return names;
  }

 private:
  fs::path base_;
};

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // the console
  std::string err;  // standard error
};

inline std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs `prog` in the scratch run directory with `args`, a command line's
// arguments as a shell reads them (quoted where need be). stdin comes from
// /dev/null unless `input` is given; `timeout 60` turns a hang into a
// failure (status 124).
inline RunResult run_line(const Scratch& dir, const Program& prog, const std::string& args,
                          const std::optional<std::string>& input = std::nullopt) {
  std::string in = "/dev/null";
  if (input) {
    write_file(dir.base() / "stdin.txt", *input);
    in = (dir.base() / "stdin.txt").string();
  }
  const std::string cmd = "cd " + shell_quote(dir.run_dir().string()) + " && timeout 60 " +
                          shell_quote(prog.path) + " " + args + " <" + shell_quote(in) + " >" +
                          shell_quote((dir.base() / "stdout.txt").string()) + " 2>" +
                          shell_quote((dir.base() / "stderr.txt").string());
  const int raw = std::system(cmd.c_str());
  RunResult r;
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = read_file(dir.base() / "stdout.txt");
  r.err = read_file(dir.base() / "stderr.txt");
  return r;
}

// Runs `prog` with each of `args` as one argument.
inline RunResult run(const Scratch& dir, const Program& prog,
                     const std::vector<std::string>& args = {},
                     const std::optional<std::string>& input = std::nullopt) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + shell_quote(a);
  return run_line(dir, prog, line, input);
}

// A result table: its header line and the numbers of each row.
struct Table {
  std::string header;
  std::vector<std::string> row_text;
  std::vector<std::vector<double>> rows;
};

inline Table read_table(const fs::path& p) {
  Table t;
  const auto lines = split_lines(read_file(p));
  if (lines.empty()) return t;
  t.header = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    t.row_text.push_back(lines[i]);
    std::istringstream in(lines[i]);
    std::vector<double> row;
    std::string word;
    while (in >> word) row.push_back(std::strtod(word.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

// The value printed after `label` in a formatted line, `width` characters.
inline std::string field_after(const std::string& line, const std::string& label, int width) {
  const std::size_t pos = line.find(label);
  if (pos == std::string::npos) return {};
  return line.substr(pos + label.size(), static_cast<std::size_t>(width));
}

// Synthetic spectrum on the k scale: 300 points k = 0.05 i, a rising
// absorption with a damped oscillation, title on the first record.
inline std::string kscale_spectrum() {
  std::string text = "'synthetic k-scale spectrum'\n";
  char buf[64];
  for (int i = 0; i < 300; ++i) {
    const double k = 0.05 * i;
    const double mu = 1 + 0.3 * k + 0.05 * std::sin(4 * k) * std::exp(-0.02 * k * k);
    std::snprintf(buf, sizeof buf, "%.4f %.7f\n", k, mu);
    text += buf;
  }
  return text;
}

// The points of a spectrum file: its title record and the number pairs.
struct Points {
  std::string title;
  std::vector<std::pair<double, double>> xy;
};

inline Points read_points(const fs::path& p) {
  Points s;
  const auto lines = split_lines(read_file(p));
  if (lines.empty()) return s;
  s.title = lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    double x = 0, y = 0;
    if (in >> x >> y) s.xy.emplace_back(x, y);
  }
  return s;
}

inline std::string write_points(const Points& s) {
  std::string text = s.title + "\n";
  char buf[64];
  for (const auto& [x, y] : s.xy) {
    std::snprintf(buf, sizeof buf, "  %.10g  %.10g\n", x, y);
    text += buf;
  }
  return text;
}

inline const fs::path kFeo = kDataDir / "golden" / "feo_fixed" / "feo.dat";

}  // namespace e2e
