#pragma once
// What every figure shares: its panels laid out on a grid under a title
// line, the title drawn, each panel in a group of its own, and the drawing
// rendered as PNG, SVG or PDF bytes.
#include <cairo.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figure_size.hpp"
#include "figures/plot.hpp"

namespace chiextract::figures {

struct Layout {
  FigureSize size;
  Scale scale;
  std::vector<Box> frames;  // the plot areas, row by row
};

// `panels` plot areas in `columns` columns under the title line, with
// room for the tick labels and axis titles, fonts scaled to the size.
Layout grid_layout(FigureSize size, int panels, int columns);

// The title line across the top, set smaller rather than cut when long.
void title_line(cairo_t* cr, const Layout& l, std::string_view text);

// Each panel in a group of its own (an SVG <g>), so that readers can take
// the panels apart.
template <class Draw>
void in_group(cairo_t* cr, Draw&& draw) {
  cairo_push_group(cr);
  draw();
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

// The file content of a figure of the options' format and size, drawn on
// a white page by `draw`. Throws chiextract::Refusal when the size is
// outside kMinSide..kMaxSide or cairo fails.
std::string render_figure(const FigureOptions& options,
                          const std::function<void(cairo_t*, FigureSize)>& draw);

}  // namespace chiextract::figures
