#pragma once
// What the page draws and prints for one reduction, as JSON: the values
// behind each figure are the reduction's own (the tables' columns, the
// passes), never recomputed on the page.
#include "chiextract/chiextract.hpp"
#include "tune/json.hpp"

namespace chiextract::tune {

// The figures of a finished reduction of `spectrum`:
//   absorption: the spectrum's points at x >= 0 against k (k = 0.51239
//     sqrt(E) on the energy scale), the background (BGR.DAT) and the
//     analysis range kmin..kmax;
//   weighted: CHIKN.DAT's k and k^KPOWER x window x chi, the window's
//     weight on the k grid and its corners;
//   transform: FT.DAT's R, modulus and real part, and HR, HM, HN of the
//     last measures line with the R ranges they are taken over (HM at the
//     row of the largest modulus in its range);
//   passes: L, J, S, B, 0.02*D per fit and whether it was transformed;
// and the lines the program prints: the last measures line as the console
// shows it, the console's text, the warnings, the number of fits.
Json figure_data(const chiextract::Reduction& r, const chiextract::Spectrum& spectrum);

}  // namespace chiextract::tune
