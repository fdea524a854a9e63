#pragma once
// The figure of a preparation's normalisation, from its NAME.nor: mu(E)
// with E0, the pre-edge line and the post-edge curve; and mu normalised
// and flattened, so that the normalisation is seen before reducing.
#include <string>
#include <vector>

#include "figures/figures.hpp"
#include "figures/nor_file.hpp"

namespace chiextract::figures {

// The plot areas of the two panels as drawn, in device units: mu(E) with
// the edge's curves above, the normalised and flattened mu below.
std::vector<Box> xanes_panel_frames(FigureSize size);

// The title line: the title, E0 and the edge step.
std::string xanes_title_text(const NorFile& nor);

// The figure's file content. Throws chiextract::Refusal when the size is
// outside kMinSide..kMaxSide.
std::string render_xanes_figure(const NorFile& nor, const FigureOptions& options);

}  // namespace chiextract::figures
