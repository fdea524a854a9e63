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
#include "chiextract/prep.hpp"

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

// An edge found this far from either end of the scan at least (and this
// share of its span) is one the scan holds, not its first or last rise.
inline constexpr double kEdgeEndMargin = 10;     // eV
inline constexpr double kEdgeEndShare = 0.05;

// A recipe that, tried, shows an edge: a clear rise (an edge step at least
// kClearEdgeFactor times the noise) whose E0 lies inside the scan's
// energies (`energy`, eV) away from its ends and, where the file states an
// edge energy, within kStatedTolerance of it.
bool shows_edge(const TriedChannel& channel, std::span<const double> energy, const std::optional<StatedEdge>& stated);

// A column that can hold an intensity or mu: not a counting or preset
// time (a label holding time, preset, dwell, or sec, seconds), not one
// value throughout, and not monotonic along the rows (a second energy, a
// point number, a time that grows with k).
bool intensity_column(const Scan& scan, int column);

// The column of mu a label names (mu, xmu, mutrans, mufluor or norm, in
// that order, without regard to case) that shows an edge, tried; empty
// when none does.
std::optional<TriedChannel> named_mu_column(const Scan& scan, std::span<const double> energy);

// A word as a shell reads it back: as it is, or quoted.
std::string shell_word(std::string_view word);

// How a command line names a column: its label where the options find it
// by that label alone (quoted for the shell where it holds a blank or
// another character a shell reads), else its number.
std::string column_word(const Scan& scan, int column);

// The options that form mu by `recipe` ("--trans Io It"), after those of
// `options` that say how the energy is read (--energy, --units,
// --dspacing), for an example command.
std::string recipe_options(const Scan& scan, const MuRecipe& recipe, const PrepOptions& options);

// For a file that does not say how mu is formed, of the first
// kMaxGuessColumns intensity columns beside the energy: each as mu, each
// ordered pair as a transmission (but a column labelled as the reference
// foil's chamber, ir, iref..., or as a fluorescence detector, if...,
// *fluo*, and none labelled i0 as the second), and each fluorescence
// detector over a column labelled i0 (io, mon). The clearest edge of sensible size as mu or a transmission; else
// the clearest fluorescence edge (of any size, the detector's scale); each
// must show an edge (shows_edge). Judged on every n-th row of a scan
// longer than kGuessRows and its figures then from every row. Empty when
// none is.
std::optional<TriedChannel> guess_channel(const Scan& scan, int energy_column, std::span<const double> energy);

// "mutrans (edge step 0.010694, 2.3 times its noise 0.004583)".
std::string channel_figures(const TriedChannel& channel);

}  // namespace chiextract::beamline
