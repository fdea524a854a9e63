// A build without the figures library: runs get no full figure.
#include "batch/full_figure.hpp"

namespace chiextract::batch {

bool full_figures_built() { return false; }

void draw_full_figure(const chiextract::Reduction&, const chiextract::Spectrum&,
                      const std::filesystem::path&) {}

void release_full_figure_caches() {}

}  // namespace chiextract::batch
