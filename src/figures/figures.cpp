/*
 * Composes the figure of one run from the panel functions and renders or writes it. The run
 * decides between four and six panels, laid out in two columns; gather prepares the curves once,
 * and most panels share them.
 */
#include "figures/figures.hpp"

#include "figures/canvas.hpp"

#include <fontconfig/fontconfig.h>

#include "figures/run_panels.hpp"
#include "io/output_files.hpp"

namespace chiextract::figures {

using detail::write_text;

using chiextract::Reduction;
using chiextract::Spectrum;
using chiextract::Variant;

namespace {

void draw(cairo_t* cr, const Layout& l, const Reduction& run, const Spectrum* spectrum) {
  // The run's own variant wins; the spectrum is consulted only when there is none, and without
  // either it stays empty.
  const std::optional<Variant> variant =
      run.variant ? run.variant : spectrum ? tell_variant(run, *spectrum) : std::nullopt;
  const Curves c = gather(run, spectrum);
  title_line(cr, l, title_text(run, variant));
  in_group(cr, [&] { absorption_panel(cr, l, 0, run, c, spectrum != nullptr); });
  in_group(cr, [&] { chi_panel(cr, l, 1, run); });
  in_group(cr, [&] { weighted_panel(cr, l, 2, run, c); });
  in_group(cr, [&] { transform_panel(cr, l, 3, run, c); });
  // The layout's frame count, set by the caller, decides whether frames 4 and 5 exist to draw in.
  if (l.frames.size() > 4) {
    in_group(cr, [&] { smoothing_panel(cr, l, 4, run, c); });
    in_group(cr, [&] { roughness_panel(cr, l, 5, run, c); });
  }
}

}  // namespace

// Must use the same panel and column counts as render_run_figure, or the reported frames would not
// match the drawing.
std::vector<Box> panel_frames(FigureSize size, bool search_panels) {
  return grid_layout(size, search_panels ? 6 : 4, 2).frames;
}

bool has_search_panels(const Reduction& run) { return run.searched && !run.passes.empty(); }

std::string render_run_figure(const Reduction& run, const Spectrum* spectrum,
                              const FigureOptions& options) {
  return render_figure(options, [&](cairo_t* cr, FigureSize size) {
    draw(cr, grid_layout(size, has_search_panels(run) ? 6 : 4, 2), run, spectrum);
  });
}

// Cairo goes first because its cached fonts hold fontconfig objects that FcFini expects to be
// released.
void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

void draw_run_figure(const Reduction& run, const Spectrum* spectrum, const FigureOptions& options,
                     const std::filesystem::path& out) {
  // Rendered in full before any writing, so a refused size leaves the output path untouched.
  const std::string bytes = render_run_figure(run, spectrum, options);
  write_text(out.parent_path(), out.filename().string(), bytes);
}

}  // namespace chiextract::figures
