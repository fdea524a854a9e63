#pragma once
// Folders written by chiextract-prep as one Athena project, so that a
// merged, calibrated series goes back into the program its owner uses.
#include <filesystem>
#include <string>
#include <vector>

namespace chiextract::exporting {

// Writes `out` (gzip-compressed Perl form, whole or not at all): one mu(E)
// group per folder, in the order given, holding the absolute energies
// (E0 + the spectrum's abscissae), mu as the folder's NAME.dat holds it,
// label NAME (an Athena group's whole label), and the normalisation the
// preparation used: bkg_e0 = E0, the pre- and post-edge ranges, the
// post-edge curve's terms (bkg_nnorm), bkg_flatten, the step (1 for mu
// written normalised) with bkg_fixstep, and its analysis range as
// fft_kmin/kmax. A folder of a XANES alone gives a XANES group of its
// NAME.nor's energies and mu as measured. Returns one line per group for
// the console. Throws Refusal naming the folder when it holds no single
// NAME.prep.json with its NAME.dat (or NAME.nor), or the record lacks a
// figure.
std::vector<std::string> write_athena_project(const std::vector<std::filesystem::path>& folders,
                                              const std::filesystem::path& out);

}  // namespace chiextract::exporting
