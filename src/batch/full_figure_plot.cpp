// A build with the figures library: each run that went through gets the
// figure chiextract-plot draws, as a PNG of its default size.
#include "batch/batch_error.hpp"
#include "batch/full_figure.hpp"
#include "batch/out_files.hpp"
#include "figures/figures.hpp"

namespace chiextract::batch {

bool full_figures_built() { return true; }

void draw_full_figure(const chiextract::Reduction& run, const chiextract::Spectrum& spectrum,
                      const std::filesystem::path& dir) {
  try {
    figures::draw_run_figure(run, &spectrum, figures::FigureOptions{}, dir / kFigure);
  } catch (const chiextract::Refusal& e) {
    throw BatchError(e.what());
  }
}

void release_full_figure_caches() { figures::release_font_caches(); }

}  // namespace chiextract::batch
