#include "prep/binning.hpp"

#include <cmath>
#include <limits>

namespace chiextract::beamline {

namespace {

constexpr double kBelowWidths[] = {0.5, 1, 2, 5, 10, 20, 50};  // eV
constexpr int kBeyondFactors[] = {1, 2, 4, 8};
constexpr int kMaxAboveFactor = 1 << 20;

// Far beyond any scan; bin numbers are clamped to it before they become
// integers, so that absurd energies cannot overflow them.
constexpr double kMaxKey = 1e15;

long long clamped(double v) {
  return static_cast<long long>(std::fmax(-kMaxKey, std::fmin(kMaxKey, std::floor(v))));
}

// The bin of a point: below the edge by energy, above it by k, beyond the
// grid's end by a wider k. Bin numbers ascend with x: below the edge
// negative, above it from 0 up.
struct Layout {
  double below = 1;   // eV
  double above = kBinK;
  double beyond = kBinK;

  long long key(double x) const {
    if (x <= 0) return clamped(x / below) - 1;
    const double k = k_of_energy(x);
    if (k <= kGridEndK) return clamped(k / above);
    return clamped(kGridEndK / above) + 1 + clamped((k - kGridEndK) / beyond);
  }

  // The number of bins that hold points, of the points from..to of x.
  std::size_t count(const std::vector<double>& x, std::size_t from, std::size_t to) const {
    std::size_t n = 0;
    long long previous = std::numeric_limits<long long>::min();
    for (std::size_t i = from; i < to; ++i) {
      const long long b = key(x[i]);
      if (b != previous) ++n;
      previous = b;
    }
    return n;
  }
};

}  // namespace

double energy_of_k(double k) { return (k / kKPerSqrtEVDouble) * (k / kKPerSqrtEVDouble); }
double k_of_energy(double e) { return e > 0 ? kKPerSqrtEVDouble * std::sqrt(e) : 0.0; }

Binning bin_points(std::vector<double>& x, std::vector<double>& mu, int max_points) {
  Binning out;
  const auto limit = static_cast<std::size_t>(max_points);
  if (x.size() <= limit) return out;
  // The points below the edge and above it are binned independently.
  std::size_t edge = 0;
  while (edge < x.size() && x[edge] <= 0) ++edge;
  Layout layout;
  std::size_t below_counts[std::size(kBelowWidths)];
  for (std::size_t w = 0; w < std::size(kBelowWidths); ++w) {
    layout.below = kBelowWidths[w];
    below_counts[w] = layout.count(x, 0, edge);
  }
  // Narrowest first: the bins above the edge, then below it, then beyond
  // the grid's end, where the programs use no point, widen last to first.
  bool fits = false;
  for (int above = 1; !fits; above *= 2) {
    layout.above = kBinK * above;
    const bool last_try = above >= kMaxAboveFactor;
    for (std::size_t w = 0; w < std::size(kBelowWidths) && !fits; ++w) {
      layout.below = kBelowWidths[w];
      for (const int beyond : kBeyondFactors) {
        layout.beyond = layout.above * beyond;
        const bool widest = w + 1 == std::size(kBelowWidths) && beyond == kBeyondFactors[3];
        if (below_counts[w] + layout.count(x, edge, x.size()) <= limit || (last_try && widest)) {
          fits = true;
          break;
        }
      }
    }
  }
  std::vector<double> bx, bmu;
  for (std::size_t i = 0; i < x.size();) {
    const long long b = layout.key(x[i]);
    double sx = 0, smu = 0;
    std::size_t j = i;
    for (; j < x.size() && layout.key(x[j]) == b; ++j) {
      sx += x[j];
      smu += mu[j];
    }
    const auto n = static_cast<double>(j - i);
    bx.push_back(sx / n);
    bmu.push_back(smu / n);
    i = j;
  }
  x = std::move(bx);
  mu = std::move(bmu);
  out.binned = true;
  out.below_width = layout.below;
  out.above_width = layout.above;
  out.beyond_width = x.back() > energy_of_k(kGridEndK) ? layout.beyond : 0;
  return out;
}

}  // namespace chiextract::beamline
