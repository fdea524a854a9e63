/*
 * Copies what the panels draw out of a Reduction, and a spectrum if there is one, into a single
 * Curves. gather() takes the weighted curve from weighted_over_window, which in turn reads KPOWER
 * through header_power, and the measures from the pass that last_measures finds. Vectors that are
 * plotted against each other are filled in the same loop step, so they keep equal lengths.
 */
#include "figures/panel_data.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "figures/spectrum_scale.hpp"
#include "fourier/measures.hpp"
#include "io/lines.hpp"

namespace chiextract::figures {

using detail::field_text;
using detail::kWindowHeader;

using chiextract::Pass;
using chiextract::Reduction;
using chiextract::Spectrum;

namespace {

MeasureMarks measure_marks(const Reduction& run, const Pass& m) {
  // Filled by position: the values run HR, HM, HN, and the spans must follow in that same order.
  MeasureMarks marks{m.HR, m.HM, m.HN,
                     detail::kLowRSpan.r_from, detail::kLowRSpan.r_to,
                     detail::kPeakSpan.r_from, detail::kPeakSpan.r_to,
                     detail::kFloorSpan.r_from, detail::kFloorSpan.r_to, std::nullopt};
  // A negative row would become a huge number in the cast, so the one comparison below catches
  // both ends and leaves hm_at empty.
  const auto peak = static_cast<std::size_t>(detail::peak_row(run.ft_mod));
  if (peak < std::min(run.r.size(), run.ft_mod.size())) marks.hm_at = run.r[peak];
  return marks;
}

}  // namespace

const Pass* last_measures(const Reduction& run) {
  // The pointer returned points into run.passes and holds only while that vector is unchanged.
  for (auto p = run.passes.rbegin(); p != run.passes.rend(); ++p)
    if (p->transformed) return &*p;
  return nullptr;
}

std::optional<int> header_power(const std::string& header) {
  const std::string_view field = field_text(header, kWindowHeader.KPOWER);
  int v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return v;
}

Curves gather(const Reduction& run, const Spectrum* spectrum) {
  Curves c;
  if (spectrum != nullptr) {
    const bool energy = energy_scale(run);
    for (std::size_t i = 0; i < std::min(spectrum->x.size(), spectrum->mu.size()); ++i) {
      const float x = spectrum->x[i];
      // The negated test also drops a NaN abscissa, and keeps negative energies from the square
      // root below.
      if (!(x >= 0.0f)) continue;
      c.spectrum_k.push_back(energy ? kKPerSqrtEV * std::sqrt(x) : x);
      c.spectrum_mu.push_back(spectrum->mu[i]);
    }
  }
  c.weighted = weighted_over_window(run);
  // The window as the programs apply it, at every grid point.
  const std::array<float, chiextract::kGridPoints> weights = window_weights(run.window);
  for (int i = 0; i < chiextract::kGridPoints; ++i) {
    c.window_k.push_back(static_cast<float>(i) * chiextract::kGridStep);
    c.window.push_back(weights[static_cast<std::size_t>(i)]);
  }
  if (const Pass* m = last_measures(run)) c.measures = measure_marks(run, *m);
  for (std::size_t i = 0; i < run.passes.size(); ++i) {
    // No pass is left out, even with NaN values, because the search panels use the same index for
    // these vectors and run.passes.
    const Pass& p = run.passes[i];
    c.pass_number.push_back(static_cast<float>(i + 1));
    c.pass_S.push_back(p.S);
    c.pass_B.push_back(p.B);
    c.pass_DLIM.push_back(p.DLIM);
  }
  return c;
}

}  // namespace chiextract::figures
