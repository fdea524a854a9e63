#pragma once
// The panels of the run figure, each drawn into its frame of the layout:
// four over k and R (absorption, chi(k), weighted chi(k), transform) and,
// for a search, two over the fits (S, roughness).
#include <cairo.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "figures/axis.hpp"
#include "figures/canvas.hpp"
#include "figures/panel_data.hpp"

namespace chiextract::figures {

// An axis with 5 % room beyond the data on either side; none below 0 for
// data that are never negative.
Axis padded_axis(std::optional<Range> r, bool from_zero = false);

// Each panel drawn into frame `at` of the layout.
void absorption_panel(cairo_t* cr, const Layout& l, std::size_t at,
                      const chiextract::Reduction& run, const Curves& c, bool have_spectrum);
void chi_panel(cairo_t* cr, const Layout& l, std::size_t at, const chiextract::Reduction& run);
void weighted_panel(cairo_t* cr, const Layout& l, std::size_t at,
                    const chiextract::Reduction& run, const Curves& c);
void transform_panel(cairo_t* cr, const Layout& l, std::size_t at,
                     const chiextract::Reduction& run, const Curves& c);
void smoothing_panel(cairo_t* cr, const Layout& l, std::size_t at,
                     const chiextract::Reduction& run, const Curves& c);
void roughness_panel(cairo_t* cr, const Layout& l, std::size_t at,
                     const chiextract::Reduction& run, const Curves& c);

}  // namespace chiextract::figures
