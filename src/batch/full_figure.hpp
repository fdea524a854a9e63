#pragma once
// The full figure of a run folder (chiextract.png), drawn by the figures
// library when the build has it.
#include <filesystem>

namespace batch {

// True when this build draws full figures.
bool full_figures_built();

// Draws the figure of the finished run in `dir` as chiextract.png; does
// nothing when full_figures_built() is false. Throws BatchError when the
// figure cannot be written.
void draw_full_figure(const std::filesystem::path& dir);

}  // namespace batch
