#pragma once
// Synthetic raw beamline files for the tests: a K edge at kEdge eV with a
// sloping pre-edge, an arctangent rise and a damped oscillation above it,
// as intensities i0, it (transmission) and two fluorescence elements.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace synthetic {

inline constexpr double kEdge = 7112.0;   // eV
inline constexpr double kStep = 1.0;      // the edge step of mu_trans

// mu at E - E0 = x (eV).
inline double mu_of(double x) {
  const double k = x > 0 ? 0.51239 * std::sqrt(x) : 0.0;
  return 0.3 - 0.0002 * x + kStep * (0.5 + std::atan(x / 1.5) / 3.141592653589793) +
         (x > 0 ? 0.05 * std::sin(2 * 2.2 * k) * std::exp(-0.01 * k * k) : 0.0);
}

struct Row {
  double energy, i0, it, if1, if2, mu;
};

// The rows from E0 - 150 to E0 + last eV: 5 eV steps up to E0 - 20, 0.5 eV
// to E0 + 30, then 0.05 1/A in k.
inline std::vector<Row> rows(double last = 800) {
  std::vector<double> x;
  for (double v = -150; v < -20; v += 5) x.push_back(v);
  for (double v = -20; v < 30; v += 0.5) x.push_back(v);
  for (double k = 0.51239 * std::sqrt(30.0); (k / 0.51239) * (k / 0.51239) <= last; k += 0.05)
    x.push_back((k / 0.51239) * (k / 0.51239));
  std::vector<Row> out;
  for (const double v : x) {
    const double mu = mu_of(v);
    const double i0 = 1.0e5 * (1.0 + 0.001 * std::sin(v));
    out.push_back({kEdge + v, i0, i0 * std::exp(-mu), 0.004 * i0 * mu, 0.006 * i0 * mu, mu});
  }
  return out;
}

// One line per row, made by `line` from the row; `header` first.
inline std::string file(const std::string& header, const std::function<std::string(const Row&)>& line,
                        double last = 800) {
  std::string text = header;
  for (const Row& r : rows(last)) text += line(r) + "\n";
  return text;
}

inline std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0,
                          double e = 0, double f = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, pattern, a, b, c, d, e, f);
  return buf;
}

// "energy i0 it if1 if2 mu", blank-separated.
inline std::string plain_line(const Row& r) {
  return format("%.4f %.3f %.3f %.4f %.4f %.7f", r.energy, r.i0, r.it, r.if1, r.if2, r.mu);
}

}  // namespace synthetic
