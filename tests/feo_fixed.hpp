#pragma once
// The PARFILE of the golden folder feo_fixed (FeO on the energy scale, one
// fixed smoothing parameter), as a text and as the values the tests fill
// in memory; a test that needs another name or S changes its copy.
#include <string>

#include "chiextract/chiextract.hpp"

inline const std::string kFeoFixedParfile = "'feo.dat' 30 850 50 800 0.5 2 0.3\n";

inline chiextract::Parameters feo_fixed_parameters() {
  chiextract::Parameters par;
  par.FNAME = "feo.dat";
  par.X1 = 30;
  par.X2 = 850;
  par.XX1 = 50;
  par.XX2 = 800;
  par.FLAT = 0.5f;
  par.KPOWER = 2;
  par.S = 0.3;
  return par;
}
