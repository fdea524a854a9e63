// The floor of the whole-process timings: a program that does the I/O of a
// run and nothing else. It reads PARFILE and the spectrum it names (bytes
// read whole, numbers parsed without any check), then writes HISTORY.DAT and
// the four tables with the sizes a fixed run gives them (FT.DAT: header and
// 325 rows of 4 values; CHI.DAT, CHIKN.DAT, BGR.DAT: header and NR rows of 2
// values), filled with placeholder numbers, each file in one write. Any
// program reading these inputs and writing these files costs at least this
// much as a process. Not a tool: it exits 0 whatever it is given.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chiextract/constants.hpp"
#include "io/lines.hpp"

namespace {

using namespace chiextract;
namespace layout = chiextract::detail;

// The lengths of the lines written: the headers and log lines as the
// programs lay them out.
constexpr auto kWindowHeader = static_cast<int>(layout::kWindowHeader.KPOWER.end());
constexpr auto kRangeHeader = static_cast<int>(layout::kRangeHeader.S.end());
constexpr auto kEchoLine = static_cast<int>(layout::kEchoLine.S.end());
constexpr auto kMeasuresLine = static_cast<int>(layout::kMeasuresLine.HRDIF.end());
constexpr char kValue[] = "    0.000000E+00";  // one placeholder value, 16 characters

std::string slurp(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

void spit(const char* path, const std::string& text) {
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// A line of `width` characters starting with `lead`, padded with blanks.
std::string line(const std::string& lead, int width) {
  std::string s = lead.substr(0, static_cast<std::size_t>(width));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s + '\n';
}

std::string table(const std::string& header, int rows, int values) {
  std::string t = header;
  t.reserve(t.size() + static_cast<std::size_t>(rows) * (16 * values + 1));
  for (int i = 0; i < rows; ++i) {
    for (int v = 0; v < values; ++v) t += kValue;
    t += '\n';
  }
  return t;
}

}  // namespace

int main() {
  // PARFILE: 'name' X1 X2 XX1 XX2 FLAT KPOWER S.
  const std::string par = slurp("PARFILE");
  std::string name = "spectrum";
  const char* p = par.c_str();
  if (const char* q1 = std::strchr(p, '\'')) {
    if (const char* q2 = std::strchr(q1 + 1, '\'')) {
      name.assign(q1 + 1, q2);
      p = q2 + 1;
    }
  }
  double v[7] = {};
  for (double& x : v) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    char* end;
    x = std::strtod(p, &end);
    p = end;
  }

  // The spectrum: a title line, then pairs of numbers.
  const std::string spectrum = slurp(name.c_str());
  static float xd[kMaxPoints], mu[kMaxPoints];
  int npts = 0;
  const char* s = std::strchr(spectrum.c_str(), '\n');
  s = s ? s + 1 : spectrum.c_str();
  for (char* end; npts < kMaxPoints; ++npts) {
    xd[npts] = std::strtof(s, &end);
    if (end == s) break;
    mu[npts] = std::strtof(end, &end);
    s = end;
  }

  // The number of analysis points, as the nearest grid points of the limits.
  const float x1 = static_cast<float>(v[0]), x2 = static_cast<float>(v[1]);
  const bool kscale = !(x2 > kScaleLimit);
  const float kmin = kscale ? x1 : kKPerSqrtEV * std::sqrt(x1);
  const float kmax = kscale ? x2 : kKPerSqrtEV * std::sqrt(x2);
  int nr = static_cast<int>(std::lround(kmax / kGridStep) - std::lround(kmin / kGridStep));
  if (nr < 3 || nr > kGridPoints) nr = 3;

  // The placeholders carry something read, so the parsing is not dropped.
  char lead[64];
  std::snprintf(lead, sizeof lead, "%s %d points, first %g %g", name.c_str(), npts,
                npts > 0 ? xd[0] : 0.0f, npts > 0 ? mu[0] : 0.0f);
  const std::string echo = line(std::string("FNAME=") + lead, kEchoLine);
  const std::string measures = line(" HR=   .000  HM=   .000", kMeasuresLine);
  std::fputs("\f\n", stdout);
  std::fputs(echo.c_str(), stdout);
  std::fputs("\n", stdout);
  std::fputs(measures.c_str() + 1, stdout);
  std::fputs("\n", stdout);
  spit("HISTORY.DAT", echo + "\n" + measures + "\n");

  const std::string window = line(lead, kWindowHeader);
  spit("FT.DAT", table(window, kFtRows, 4));
  spit("CHI.DAT", table(window, nr, 2));
  spit("CHIKN.DAT", table(window, nr, 2));
  spit("BGR.DAT", table(line(lead, kRangeHeader), nr, 2));
  std::fputs(lead, stdout);
  std::fputs("\nStop - Program terminated.\n", stdout);
  return 0;
}
