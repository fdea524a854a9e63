#include "merge/repeats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "merge/glitches.hpp"

namespace chiextract::beamline {

namespace {

constexpr int kBasis = 4;          // constant, line, scale, energy offset
constexpr std::size_t kMinShared = 8;      // points for a fit of four terms and a median

// Solves the kBasis x kBasis system a x = b by Gaussian elimination with
// partial pivoting; false when singular.
bool solve(std::array<std::array<double, kBasis>, kBasis> a, std::array<double, kBasis> b,
           std::array<double, kBasis>& x) {
  for (int c = 0; c < kBasis; ++c) {
    int p = c;
    for (int r = c + 1; r < kBasis; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (a[p][c] == 0.0) return false;
    std::swap(a[p], a[c]);
    std::swap(b[p], b[c]);
    for (int r = c + 1; r < kBasis; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < kBasis; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = kBasis - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < kBasis; ++k) s -= a[c][k] * x[k];
    x[c] = s / a[c][c];
  }
  return true;
}

// The scatter of a scan's single points over the indices `used`.
double point_noise(std::span<const double> energy, std::span<const double> mu,
                   std::span<const std::size_t> used) {
  std::vector<double> e, m;
  for (std::size_t i = 0; i < energy.size(); ++i)
    if (!std::isnan(mu[i])) e.push_back(energy[i]), m.push_back(mu[i]);
  const std::vector<double> departure = departures_from_neighbours(e, m);
  std::vector<double> magnitude;
  std::size_t k = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    while (k < used.size() && energy[used[k]] < e[i]) ++k;
    if (k < used.size() && energy[used[k]] == e[i] && !std::isnan(departure[i]))
      magnitude.push_back(std::fabs(departure[i]));
  }
  const double med = median(magnitude);
  return std::isnan(med) ? 0.0 : kNoisePerMad * med;
}

// The running median over 2 kRepeatSmoothing + 1 of the points `used`
// (NaN skipped): a glitch of up to kRepeatSmoothing points goes, and most
// of the noise.
std::vector<double> smoothed(std::span<const double> mu, std::span<const std::size_t> used) {
  const auto side = static_cast<std::size_t>(kRepeatSmoothing);
  std::vector<double> out(used.size()), window;
  for (std::size_t r = 0; r < used.size(); ++r) {
    window.clear();
    for (std::size_t q = r >= side ? r - side : 0; q <= std::min(used.size() - 1, r + side); ++q)
      window.push_back(mu[used[q]]);
    out[r] = median(window);
  }
  return out;
}

PairDifference compare(const CommonGrid& g, std::size_t a, std::size_t b, double e0) {
  PairDifference out{a, b, 0.0, 0.0, false};
  const std::vector<double>& ma = g.mu[a];
  const std::vector<double>& mb = g.mu[b];
  std::vector<std::size_t> used;
  for (std::size_t i = 0; i < g.energy.size(); ++i)
    if (g.energy[i] >= e0 + kRepeatFrom && !std::isnan(ma[i]) && !std::isnan(mb[i])) used.push_back(i);
  if (used.size() < kMinShared) return out;
  const std::vector<double> sa = smoothed(ma, used), sb = smoothed(mb, used);
  const std::size_t n = used.size();
  const double first = g.energy[used.front()], span = g.energy[used.back()] - first;
  // The terms, scaled to order 1: x across the range, the derivative of
  // the pair's mean times the mean spacing of the points.
  std::vector<std::array<double, kBasis>> basis(n);
  std::vector<double> diff(n);
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t lo = r > 0 ? r - 1 : r, hi = r + 1 < n ? r + 1 : r;
    const double slope = ((sa[hi] + sb[hi]) - (sa[lo] + sb[lo])) / 2.0 /
                         (g.energy[used[hi]] - g.energy[used[lo]]);
    basis[r] = {1.0, (g.energy[used[r]] - first) / span, (sa[r] + sb[r]) / 2.0,
                slope * span / static_cast<double>(n)};
    diff[r] = sa[r] - sb[r];
  }
  std::array<std::array<double, kBasis>, kBasis> normal{};
  std::array<double, kBasis> rhs{}, coef{};
  for (std::size_t r = 0; r < n; ++r)
    for (int p = 0; p < kBasis; ++p) {
      rhs[p] += basis[r][p] * diff[r];
      for (int q = 0; q < kBasis; ++q) normal[p][q] += basis[r][p] * basis[r][q];
    }
  double sum = 0;
  const bool fitted = solve(normal, rhs, coef);
  for (std::size_t r = 0; r < n; ++r) {
    double left = diff[r];
    if (fitted)
      for (int p = 0; p < kBasis; ++p) left -= coef[p] * basis[r][p];
    sum += left * left;
  }
  out.difference = std::sqrt(sum / static_cast<double>(n));
  const double na = point_noise(g.energy, ma, used), nb = point_noise(g.energy, mb, used);
  out.noise = std::sqrt(na * na + nb * nb);
  out.apart = out.difference > kRepeatNoiseFactor * out.noise && out.difference > kRepeatLimit;
  return out;
}

}  // namespace

std::vector<PairDifference> pair_differences(const CommonGrid& norm, double e0) {
  std::vector<PairDifference> out;
  for (std::size_t a = 0; a < norm.mu.size(); ++a)
    for (std::size_t b = a + 1; b < norm.mu.size(); ++b) out.push_back(compare(norm, a, b, e0));
  return out;
}

}  // namespace chiextract::beamline
