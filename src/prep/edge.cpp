#include "prep/edge.hpp"

#include <algorithm>
#include <cmath>

namespace chiextract::beamline {

namespace {

constexpr double kSpikeFraction = 0.25;   // a neighbour of an edge rises at least this much
constexpr double kFallbackPreEnd = -10;   // eV: the pre-edge when little lies below -30
constexpr double kShortPostFraction = 1.0 / 3.0;
constexpr int kQuadraticPoints = 5;       // fewer: a line (2) or a constant (1)
constexpr double kScale = 1000.0;         // fits in (E - E0) / 1000 eV, for conditioning

// Least-squares polynomial of `degree` (0 to 2) in u = x / kScale through
// the points (x, y); coefficients in x returned in c (c[d] of x^d).
void fit_polynomial(std::span<const double> x, std::span<const double> y, int degree, double c[3]) {
  const int m = degree + 1;
  double a[3][4] = {};
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = x[i] / kScale;
    double p[3] = {1.0, u, u * u};
    for (int r = 0; r < m; ++r) {
      for (int s = 0; s < m; ++s) a[r][s] += p[r] * p[s];
      a[r][m] += p[r] * y[i];
    }
  }
  // Gaussian elimination with partial pivoting.
  for (int col = 0; col < m; ++col) {
    int pivot = col;
    for (int r = col + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (pivot != col)
      for (int s = 0; s <= m; ++s) std::swap(a[col][s], a[pivot][s]);
    if (a[col][col] == 0.0) {
      // Points that cannot fix this degree: fall back to one degree less.
      fit_polynomial(x, y, degree - 1, c);
      return;
    }
    for (int r = col + 1; r < m; ++r) {
      const double f = a[r][col] / a[col][col];
      for (int s = col; s <= m; ++s) a[r][s] -= f * a[col][s];
    }
  }
  double b[3] = {};
  for (int r = m - 1; r >= 0; --r) {
    double v = a[r][m];
    for (int s = r + 1; s < m; ++s) v -= a[r][s] * b[s];
    b[r] = v / a[r][r];
  }
  c[0] = b[0];
  c[1] = b[1] / kScale;
  c[2] = b[2] / (kScale * kScale);
}

// The points with lo <= E - E0 <= hi, as x = E - E0 and y.
void points_in(std::span<const double> energy, std::span<const double> mu, double e0, double lo,
               double hi, std::vector<double>& x, std::vector<double>& y) {
  x.clear();
  y.clear();
  for (std::size_t i = 0; i < energy.size(); ++i) {
    const double d = energy[i] - e0;
    if (d >= lo && d <= hi) {
      x.push_back(d);
      y.push_back(mu[i]);
    }
  }
}

// The index of the point of `energy` (ascending) nearest `at`; of two
// equally near, the lower.
std::size_t nearest_point(std::span<const double> energy, double at) {
  const auto above = std::lower_bound(energy.begin(), energy.end(), at);
  if (above == energy.begin()) return 0;
  const std::size_t i = static_cast<std::size_t>(above - energy.begin());
  if (above == energy.end()) return i - 1;
  return at - energy[i - 1] <= energy[i] - at ? i - 1 : i;
}

// The index of the last point at or below `at`, or the first point when
// none is.
std::size_t last_at_or_below(std::span<const double> energy, double at) {
  const auto above = std::upper_bound(energy.begin(), energy.end(), at);
  return above == energy.begin() ? 0 : static_cast<std::size_t>(above - energy.begin()) - 1;
}

// The points [from, to) of a range stated by its energies, lo to hi about
// e0, as its ends take them (RangeEnds).
std::array<std::size_t, 2> stated_points(std::span<const double> energy, double e0, double lo, double hi,
                                         RangeEnds ends) {
  const std::size_t n = energy.size();
  switch (ends) {
    case RangeEnds::nearest: {
      const std::size_t from = nearest_point(energy, e0 + lo), to = nearest_point(energy, e0 + hi);
      return {from, std::max(from, to + 1)};
    }
    case RangeEnds::below_nearest: {
      std::size_t from = last_at_or_below(energy, e0 + lo);
      std::size_t to = std::max(from, nearest_point(energy, e0 + hi));
      if (to - from < 2) to = std::min(n, from + 2);
      return {from, to};
    }
    case RangeEnds::stepping: break;
  }
  std::size_t from = 0;
  while (from + 1 < n && energy[from + 1] - e0 <= lo) ++from;
  std::size_t to = from;
  while (to < n && energy[to] - e0 < hi) ++to;
  return {from, to};
}

// The points of a range as x = E - E0 and y: the rule's (every point
// inside it), or a range stated by its energies.
void points_of(const std::optional<StatedRange>& stated, std::span<const double> energy,
               std::span<const double> mu, double e0, double lo, double hi, std::vector<double>& x,
               std::vector<double>& y) {
  if (!stated) return points_in(energy, mu, e0, lo, hi, x, y);
  x.clear();
  y.clear();
  const auto [from, to] = stated_points(energy, e0, lo, hi, stated->ends);
  for (std::size_t i = from; i < to; ++i) {
    x.push_back(energy[i] - e0);
    y.push_back(mu[i]);
  }
}

}  // namespace

std::optional<std::size_t> find_e0(std::span<const double> energy, std::span<const double> mu) {
  const std::size_t n = energy.size();
  if (n < static_cast<std::size_t>(kMinEdgePoints)) return std::nullopt;
  std::vector<double> s(n);
  s[0] = mu[0];
  s[n - 1] = mu[n - 1];
  for (std::size_t i = 1; i + 1 < n; ++i) s[i] = (mu[i - 1] + 2.0 * mu[i] + mu[i + 1]) / 4.0;
  std::vector<double> d(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) d[i] = (s[i + 1] - s[i - 1]) / (energy[i + 1] - energy[i - 1]);
  const std::size_t skip = std::max<std::size_t>(3, n / 100);
  std::optional<std::size_t> best;
  for (std::size_t i = skip; i + skip < n; ++i) {
    if (!(d[i] > 0.0)) continue;
    if (best && !(d[i] > d[*best])) continue;
    if (d[i - 1] < kSpikeFraction * d[i] || d[i + 1] < kSpikeFraction * d[i]) continue;
    best = i;
  }
  return best;
}

EdgeStep edge_step(std::span<const double> energy, std::span<const double> mu, double e0,
                   const std::optional<StatedRange>& pre, const std::optional<StatedRange>& post,
                   int post_terms) {
  EdgeStep out;
  std::vector<double> x, y;
  const double first = energy.front() - e0;
  const double last = energy.back() - e0;

  // The pre-edge line.
  out.pre_from = pre ? pre->eV[0] : std::max(first, kPreEdgeStart);
  out.pre_to = pre ? pre->eV[1] : kPreEdgeEnd;
  points_of(pre, energy, mu, e0, out.pre_from, out.pre_to, x, y);
  if (x.size() < 2) {
    out.pre_to = kFallbackPreEnd;
    points_in(energy, mu, e0, out.pre_from, out.pre_to, x, y);
  }
  if (x.size() >= 2) {
    double c[3] = {};
    fit_polynomial(x, y, 1, c);
    out.pre_at_e0 = c[0];
    out.pre_slope = c[1];
  } else {
    // Next to nothing below the edge: a flat line through the first point.
    out.pre_from = out.pre_to = first;
    out.pre_at_e0 = mu.front();
    out.pre_slope = 0;
    x.assign(1, first);
  }
  out.pre_points = static_cast<int>(x.size());

  // The post-edge curve.
  out.post_to = post ? post->eV[1] : std::min(last, kPostEdgeEnd);
  out.post_from = post ? post->eV[0] : std::min(kPostEdgeStart, last * kShortPostFraction);
  points_of(post, energy, mu, e0, out.post_from, out.post_to, x, y);
  out.post_points = static_cast<int>(x.size());
  const int fits = x.size() >= static_cast<std::size_t>(kQuadraticPoints) ? 2 : x.size() >= 2 ? 1 : 0;
  out.post_degree = std::clamp(std::min(post_terms - 1, fits), 0, kMaxPostTerms - 1);
  if (x.empty()) {
    out.post[0] = mu.back();
  } else if (out.post_degree == 0) {
    // One term: the pre-edge line raised by the mean of mu above it, so
    // that the step does not hang on where the range lies.
    double above = 0;
    for (std::size_t i = 0; i < x.size(); ++i) above += y[i] - (out.pre_at_e0 + out.pre_slope * x[i]);
    out.post[0] = out.pre_at_e0 + above / static_cast<double>(x.size());
    out.post[1] = out.pre_slope;
  } else {
    fit_polynomial(x, y, out.post_degree, out.post);
  }
  out.step = out.post[0] - out.pre_at_e0;
  return out;
}

void normalize(std::span<const double> energy, std::span<double> mu, double e0, const EdgeStep& edge) {
  for (std::size_t i = 0; i < mu.size(); ++i) {
    const double pre = edge.pre_at_e0 + edge.pre_slope * (energy[i] - e0);
    mu[i] = (mu[i] - pre) / edge.step;
  }
}

}  // namespace chiextract::beamline
