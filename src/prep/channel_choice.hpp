#pragma once
// Which columns make mu when the command line does not say: the channels
// a file of XDI's standard names offers, judged by whether each shows an
// edge above its noise, and for other files a guess tried on the data
// before it is suggested.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prep/edge_clarity.hpp"
#include "readers/scan.hpp"
#include "prep/mu_formula.hpp"

namespace chiextract::beamline {

// An edge step of sensible size for mu as measured (ln(I0/I1) or a column
// of mu): below, a trace of the element or noise; above, counts.
inline constexpr double kSensibleStepLow = 0.02;
inline constexpr double kSensibleStepHigh = 10.0;
inline constexpr int kMaxGuessColumns = 16;  // columns beside the energy a guess tries
inline constexpr int kGuessRows = 20000;     // rows a guess judges its recipes on (every n-th beyond)

// The ways a file of standard names gives mu without options, in order of
// preference: mutrans, xmu, mufluor, i0 with itrans (or it, i1), i0 with
// ifluor (or if). Labels matched without regard to case.
std::vector<MuRecipe> standard_channels(const Scan& scan);

// A recipe tried on the scan.
struct TriedChannel {
  MuRecipe recipe;
  std::string formula;  // as form_mu() names it
  EdgeClarity clarity;
};

// mu of `recipe` formed on the scan (`energy` in eV, one per row),
// sorted by energy with equal energies merged, and its edge's clarity.
// Empty when form_mu() refuses the recipe (a count of zero under the
// logarithm).
std::optional<TriedChannel> try_channel(const Scan& scan, const MuRecipe& recipe, std::span<const double> energy);

// mu as measured with a clear edge of sensible size.
bool sensible_edge(const EdgeClarity& clarity);

// For a file that does not say how mu is formed, of the first
// kMaxGuessColumns columns beside the energy: each as mu, each ordered
// pair as a transmission (but a column labelled as the reference foil's
// chamber, ir, iref..., or as a fluorescence detector, if..., *fluo*), and
// each fluorescence detector over a column labelled i0 (io, mon). The
// clearest edge of sensible size as mu or a transmission; else the
// clearest fluorescence edge (of any size, the detector's scale), judged
// on every n-th row of a scan longer than kGuessRows and its figures then
// from every row. Empty when none is.
std::optional<TriedChannel> guess_channel(const Scan& scan, int energy_column, std::span<const double> energy);

// "mutrans (edge step 0.010694, 2.3 times its noise 0.004583)".
std::string channel_figures(const TriedChannel& channel);

}  // namespace chiextract::beamline
