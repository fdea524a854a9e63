#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "driver/chi_formula.hpp"
#include "figures/figures.hpp"
#include "figures/spectrum_scale.hpp"
#include "grid/resample.hpp"

namespace chiextract::figures {

using detail::kChiDifference;
using detail::kChiNormalised;
using detail::resample_from_energy;
using detail::resample_from_k;

using chiextract::Reduction;
using chiextract::Spectrum;
using chiextract::Variant;

namespace {

// The tables hold 7 significant digits: the right variant matches chi to
// about 1e-6 of its size; a mismatch above this fraction is no match, and
// the other variant must miss by this factor more to tell them apart.
constexpr double kMatchFraction = 1e-3;
constexpr double kTellFactor = 10;

}  // namespace

// For chiextract_norm chi = (mu - background) / background, for chiextract
// mu - background. The absorption at each analysis point is the spectrum
// resampled as the programs resample it (E = 3.8103 k^2 on the energy
// scale, linear interpolation), and chi is formed from it and BGR.DAT's
// background by both formulas; the one that gives CHI.DAT to within the
// tables' rounding is the run's.
std::optional<Variant> tell_variant(const Reduction& run, const Spectrum& spectrum) {
  const std::size_t n = std::min(spectrum.x.size(), spectrum.mu.size());
  if (n < 2 || run.k.size() != run.chi.size() || run.k.size() != run.background.size())
    return std::nullopt;
  std::array<float, kGridPoints> muk{};
  const auto x = std::span(spectrum.x).first(n);
  const auto mu = std::span(spectrum.mu).first(n);
  if (energy_scale(run))
    resample_from_energy(x, mu, muk);
  else
    resample_from_k(x, mu, muk);
  double size = 0, miss_difference = 0, miss_normalised = 0;
  for (std::size_t j = 0; j < run.k.size(); ++j) {
    const double i = std::round(run.k[j] / chiextract::kGridStep);
    if (!(i >= 0 && i < kGridPoints)) return std::nullopt;
    const float m = muk[static_cast<std::size_t>(i)];
    size += std::fabs(run.chi[j]);
    miss_difference += std::fabs(run.chi[j] - kChiDifference.chi(m, run.background[j]));
    miss_normalised += std::fabs(run.chi[j] - kChiNormalised.chi(m, run.background[j]));
  }
  const double best = std::min(miss_difference, miss_normalised);
  const double other = std::max(miss_difference, miss_normalised);
  if (!(best <= kMatchFraction * size) || !(other > kTellFactor * best)) return std::nullopt;
  return miss_difference < miss_normalised ? Variant::difference : Variant::normalised;
}

}  // namespace chiextract::figures
