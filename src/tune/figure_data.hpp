#pragma once
// What the page draws and prints for one reduction, as JSON: the values
// behind each figure are the reduction's own (the tables' columns, the
// passes) and those the run figure draws, never recomputed on the page.
#include "chiextract/chiextract.hpp"
#include "tune/json.hpp"

namespace chiextract::tune {

// The figures of a finished reduction of `spectrum`, from the data
// chiextract-plot draws its panels from (figures/panel_data.hpp):
//   absorption: the spectrum's points at x >= 0 against k, the background
//     (BGR.DAT) and the analysis range kmin..kmax;
//   weighted: the weighted, windowed chi(k) over the whole window (its
//     first `rows` points CHIKN.DAT's, then made from CHI.DAT as the
//     transform makes it), `zeros_from` where the analysis range ends when
//     the window runs on past it, the window's weight on the k grid and its
//     corners;
//   transform: FT.DAT's R, modulus and real part, and HR, HM, HN of the
//     last measures line with the R ranges they are taken over (HM at the
//     row of the largest modulus in its range);
//   passes: S, B, 0.02*D per fit and whether it was transformed;
// and the lines the program prints: the last measures line as the console
// shows it, the console's text, the warnings, the number of fits.
Json figure_data(const chiextract::Reduction& r, const chiextract::Spectrum& spectrum);

}  // namespace chiextract::tune
