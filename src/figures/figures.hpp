#pragma once
// The figure of one run: absorption and background, chi(k), the weighted
// and windowed chi(k), the transform with its three measures and, for a
// search, S and the roughness per fit. One drawing for PNG, SVG and PDF.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiextract/chiextract.hpp"
#include "figures/panel_data.hpp"
#include "figures/figure_size.hpp"
#include "figures/plot.hpp"

namespace chiextract::figures {

// How chi(k) was formed, told from the tables and the spectrum the run
// read: the spectrum resampled onto the k grid as the programs resample it
// (on the scale run.parameters.X2 gives), chi formed from it and BGR.DAT's
// background by both formulas and compared with CHI.DAT. Empty when the
// spectrum fits the tables as neither variant (not the run's spectrum), or
// as both alike (a background of about 1).
std::optional<chiextract::Variant> tell_variant(const chiextract::Reduction& run,
                                                const chiextract::Spectrum& spectrum);

// The figure's title line: the spectrum's title, the program and its chi
// formula (or that the variant was not told), the final S as BGR.DAT gives
// it and whether it was searched.
std::string title_text(const chiextract::Reduction& run,
                       const std::optional<chiextract::Variant>& variant);

// The plot areas of the panels as drawn, in device units: absorption,
// chi(k), weighted chi(k), transform, and for a search S per fit and the
// roughness per fit.
std::vector<Box> panel_frames(FigureSize size, bool search_panels);
// Whether the figure of this run has the two search panels.
bool has_search_panels(const chiextract::Reduction& run);

// The figure's file content. `spectrum` may be null (the absorption panel
// then shows the background alone); its abscissae are on the scale the
// run's parameters give (X2 > 25: energies in eV). The variant is the
// run's own when set, else told from the spectrum. Throws
// chiextract::Refusal when the size is outside kMinSide..kMaxSide.
std::string render_run_figure(const chiextract::Reduction& run,
                              const chiextract::Spectrum* spectrum,
                              const FigureOptions& options);

// The same written to `out` under a temporary name, renamed when complete.
// Throws chiextract::Refusal ("Error writing file ...") when it cannot be
// written.
void draw_run_figure(const chiextract::Reduction& run, const chiextract::Spectrum* spectrum,
                     const FigureOptions& options, const std::filesystem::path& out);

// Frees what cairo and fontconfig keep for the rest of a process (fonts,
// their configuration), so that leak checkers see only real leaks. Call it
// once, at the end of a program, after the last figure.
void release_font_caches();

}  // namespace chiextract::figures
