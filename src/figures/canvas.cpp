/*
 * Turns a drawing callback into PNG, SVG or PDF bytes, and gives callbacks a shared page layout
 * and title. render_figure fixes the size, opens a surface for the format, paints it white and
 * runs the callback. The callback usually takes a Layout from grid_layout first, because
 * title_line and the panels read their font size and positions from it. All three formats end up
 * in one string through append_bytes.
 */
#include "figures/canvas.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <memory>

#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"

namespace chiextract::figures {

using detail::shortest_text;

namespace {

constexpr double kReferenceWide = 1200, kReferenceHigh = 1000;  // fonts below are for this size
constexpr double kTickFont = 15;
// In tick fonts, not pixels, so the room for labels grows and shrinks with the labels.
constexpr double kMarginLeft = 5.4, kMarginRight = 1.3, kMarginTop = 2.3, kMarginBottom = 3.6;
constexpr double kTitleHeight = 2.4;  // fonts
constexpr double kTitleWidth = 0.97;  // of the figure's width, at the most

// Cairo calls this many times with successive pieces, so it must append; closure has to point to a
// std::string that outlives the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

// At 1200 x 1000 with 6 panels in 2 columns the font is 15, the title strip 36 high and a cell 600
// x 321.3. The first frame then starts at (81, 70.5) and measures 499.5 x 232.8. columns must be
// above 0.
Layout grid_layout(FigureSize size, int panels, int columns) {
  Layout l{size, {}, {}};
  const double s = std::min(size.width / kReferenceWide, size.height / kReferenceHigh);
  // The second factor stops shrinking at 0.6, once s is below about 0.43; the font has no such
  // floor.
  l.scale = Scale{kTickFont * s, std::max(0.6, 1.4 * s)};
  const double f = l.scale.font;
  // Rounds up, so 5 panels in 2 columns take 3 rows.
  const int rows = (panels + columns - 1) / columns;
  const double top = kTitleHeight * f;
  const double cell_w = size.width / columns, cell_h = (size.height - top) / rows;
  for (int i = 0; i < panels; ++i) {
    const double x = (i % columns) * cell_w, y = top + (i / columns) * cell_h;
    l.frames.push_back(Box{x + kMarginLeft * f, y + kMarginTop * f,
                           cell_w - (kMarginLeft + kMarginRight) * f,
                           cell_h - (kMarginTop + kMarginBottom) * f});
  }
  return l;
}

void title_line(cairo_t* cr, const Layout& l, std::string_view text) {
  // A PDF's title, which viewers show, is the figure's.
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_PDF)
    cairo_pdf_surface_set_metadata(target, CAIRO_PDF_METADATA_TITLE, std::string(text).c_str());
  set_font(cr, 1.2 * l.scale.font, true);
  const double room = kTitleWidth * l.size.width;
  // The width is measured while the full-size font is still set, then the size is cut in
  // proportion: a text 1455 wide with room for 1164 goes from 18 to 14.4.
  if (text_width(cr, text) > room) set_font(cr, 1.2 * l.scale.font * room / text_width(cr, text), true);
  cairo_set_source_rgb(cr, 0, 0, 0);
  show_text(cr, l.size.width / 2, kTitleHeight * l.scale.font / 2, text, 0.5, 0.5);
}

std::string render_figure(const FigureOptions& options,
                          const std::function<void(cairo_t*, FigureSize)>& draw) {
  const FigureSize size = figure_size(options);
  // Defaults are already filled in here, so a width of 0 passes as the format's default while 150
  // is refused.
  if (!(size.width >= kMinSide && size.width <= kMaxSide && size.height >= kMinSide &&
        size.height <= kMaxSide))
    throw chiextract::Refusal("Error: a figure of " + shortest_text(size.width) + " x " +
                              shortest_text(size.height) + " is outside " + std::to_string(kMinSide) +
                              " to " + std::to_string(kMaxSide) + " on a side");
  // Declared before the surface so that it is destroyed after it: when an exception unwinds,
  // destroying the surface can still write to this string.
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface;
  switch (options.format) {
    case Format::png:
      surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.width),
                                               static_cast<int>(size.height)));
      break;
    case Format::svg:
      surface.reset(cairo_svg_surface_create_for_stream(append_bytes, &bytes, size.width, size.height));
      break;
    case Format::pdf:
      surface.reset(cairo_pdf_surface_create_for_stream(append_bytes, &bytes, size.width, size.height));
      break;
  }
  {
    // The inner block releases the context, and its reference to the surface, before the surface
    // is finished.
    const std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    draw(cr.get(), size);
    // Cairo keeps the first error in the context and ignores later drawing calls, so one check
    // after draw covers the whole drawing.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      throw chiextract::Refusal(std::string("Error drawing the figure: ") +
                                cairo_status_to_string(cairo_status(cr.get())));
  }
  // Has to come before the finish, after which the image can no longer be read.
  if (options.format == Format::png) cairo_surface_write_to_png_stream(surface.get(), append_bytes, &bytes);
  // SVG and PDF write their remaining content here, so the string is complete, and the status
  // worth checking, only afterwards.
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw chiextract::Refusal(std::string("Error drawing the figure: ") +
                              cairo_status_to_string(cairo_surface_status(surface.get())));
  return bytes;
}

}  // namespace chiextract::figures
