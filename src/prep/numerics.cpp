/*
 * Measures how far single points stray from their surroundings, and interpolates between points.
 * Each point is compared with a quadratic fitted to its neighbours alone, and the median size of
 * these departures gives the noise. NaN marks a departure that could not be formed and is dropped
 * in the median. Where energy and mu come together, positions found in one index the other, so
 * their lengths must match.
 */
#include "prep/numerics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chiextract::beamline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value at x = 0 of the least-squares quadratic through the points
// (x, y), x relative to the point judged and scaled to order 1 by the
// caller; Cramer's rule on the 3x3 normal equations. NaN when singular.
double quadratic_at_zero(std::span<const double> x, std::span<const double> y) {
  double s[5] = {};  // sums of x^0 .. x^4
  double t[3] = {};  // sums of y x^0 .. y x^2
  for (std::size_t i = 0; i < x.size(); ++i) {
    double p = 1.0;
    for (int d = 0; d < 5; ++d) {
      s[d] += p;
      if (d < 3) t[d] += y[i] * p;
      p *= x[i];
    }
  }
  auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h,
                 double k) { return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g); };
  const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  if (det == 0.0) return std::nan("");
  // At x = 0 the quadratic equals its constant term, so only that unknown is solved for: t takes
  // the place of the first column of the matrix.
  return det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]) / det;
}

}  // namespace

// NaN is dropped before nth_element, whose ordering it would break. For an even count the lower
// middle value is the largest of those left of mid: 4, 1, 3, 2 gives upper 3, lower 2 and the
// median 2.5.
double median(std::span<const double> values) {
  std::vector<double> v;
  v.reserve(values.size());
  for (const double x : values)
    if (!std::isnan(x)) v.push_back(x);
  if (v.empty()) return kNaN;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2.0;
}

double interpolate(std::span<const double> energy, std::span<const double> mu, double x) {
  // The first energy above x, so energy[i - 1] <= x < energy[i] below and the divisor is positive.
  // An x equal to the last energy finds none and takes mu.back().
  const auto hi = std::upper_bound(energy.begin(), energy.end(), x);
  if (hi == energy.begin()) return mu.front();
  if (hi == energy.end()) return mu.back();
  const std::size_t i = static_cast<std::size_t>(hi - energy.begin());
  const double t = (x - energy[i - 1]) / (energy[i] - energy[i - 1]);
  return mu[i - 1] + t * (mu[i] - mu[i - 1]);
}

double cubic_interpolate(std::span<const double> energy, std::span<const double> mu, double x) {
  const auto hi = std::upper_bound(energy.begin(), energy.end(), x);
  // The clamp keeps i - 2 and i + 1 inside the array: with 6 points, an x at the last energy gives
  // 6, cut to 4, hence points 2 to 5. Fewer than 4 points would put its lower bound above its
  // upper one.
  const std::size_t i =
      std::clamp<std::size_t>(static_cast<std::size_t>(hi - energy.begin()), 2, energy.size() - 2);
  // Lagrange form over points i-2 .. i+1.
  double sum = 0;
  for (std::size_t a = i - 2; a <= i + 1; ++a) {
    double w = 1;
    for (std::size_t b = i - 2; b <= i + 1; ++b)
      if (b != a) w *= (x - energy[b]) / (energy[a] - energy[b]);
    sum += w * mu[a];
  }
  return sum;
}

double departure_from_neighbours(std::span<const double> energy, std::span<const double> mu,
                                 std::size_t i) {
  constexpr std::size_t kSide = kSuspectNeighbours;
  if (i < kSide || i + kSide >= energy.size()) return std::nan("");
  double x[2 * kSide], y[2 * kSide];
  const double scale = energy[i + kSide] - energy[i - kSide];
  std::size_t m = 0;
  for (std::size_t k = i - kSide; k <= i + kSide; ++k) {
    // The point judged stays out of its own fit, or a spike would pull the curve towards itself
    // and look smaller.
    if (k == i) continue;
    x[m] = (energy[k] - energy[i]) / scale;
    y[m] = mu[k];
    ++m;
  }
  return mu[i] - quadratic_at_zero(x, y);
}


double noise_of(std::span<const double> departure) {
  std::vector<double> magnitude;
  magnitude.reserve(departure.size());
  for (const double d : departure) magnitude.push_back(std::fabs(d));
  return std::max(kNoisePerMad * median(magnitude), kNoiseFloor);
}

std::vector<double> departures_from_neighbours(std::span<const double> energy,
                                               std::span<const double> mu) {
  std::vector<double> out(energy.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = departure_from_neighbours(energy, mu, i);
  return out;
}

}  // namespace chiextract::beamline
