#pragma once
// The full figure of a run (chiextract.png in its folder), drawn by the
// figures library when the build has it.
#include <filesystem>

#include "chiextract/chiextract.hpp"

namespace chiextract::batch {

// True when this build draws full figures.
bool full_figures_built();

// Draws the figure of the finished run as `dir`/chiextract.png; does
// nothing when full_figures_built() is false. Throws BatchError when the
// figure cannot be written.
void draw_full_figure(const chiextract::Reduction& run, const chiextract::Spectrum& spectrum,
                      const std::filesystem::path& dir);

// Frees what drawing figures keeps for the whole process (the font caches),
// at the end of a batch; does nothing when full_figures_built() is false.
void release_full_figure_caches();

}  // namespace chiextract::batch
