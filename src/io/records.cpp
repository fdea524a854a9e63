/*
 * Copies field by field between the library's types and the run's records; the text and the point
 * arrays need more than a plain assignment. Going in, the sizes are checked before anything is
 * written. Going out, NPTS tells how much of the arrays belongs to the spectrum.
 */
#include "io/records.hpp"

#include <algorithm>
#include <string>

#include "io/fields.hpp"
#include "io/run_error.hpp"

namespace chiextract::detail {

ParameterRecord run_parameters(const Parameters& par) {
  ParameterRecord p;
  store_text(par.FNAME, p.FNAME);
  p.X1 = par.X1;
  p.X2 = par.X2;
  p.XX = {par.XX1, par.XX2};
  p.FLAT = par.FLAT;
  p.KPOWER = par.KPOWER;
  p.S = par.S;
  return p;
}

void store_spectrum(const Spectrum& spectrum, std::string_view name, SpectrumRecord& out) {
  const std::string shown(name);
  if (spectrum.x.size() != spectrum.mu.size())
    throw RunError("Error: spectrum " + shown + " has " + std::to_string(spectrum.x.size()) +
                   " abscissae but " + std::to_string(spectrum.mu.size()) +
                   " absorption values; they must pair up");
  // std::copy does not check the room in XD and MU, so the limit must be tested before it; exactly
  // kMaxPoints points still pass. A refused spectrum leaves `out` untouched.
  if (spectrum.x.size() > static_cast<std::size_t>(kMaxPoints))
    throw RunError("Error: spectrum " + shown + " has " + std::to_string(spectrum.x.size()) +
                   " points, more than the limit of " + std::to_string(kMaxPoints) + " points");
  store_text(spectrum.title, out.TITLE);
  std::copy(spectrum.x.begin(), spectrum.x.end(), out.XD.begin());
  std::copy(spectrum.mu.begin(), spectrum.mu.end(), out.MU.begin());
  out.NPTS = static_cast<int>(spectrum.x.size());
}

Parameters library_parameters(const ParameterRecord& p) {
  Parameters par;
  par.FNAME = without_trailing_blanks(std::string_view(p.FNAME.data(), p.FNAME.size()));
  par.X1 = p.X1;
  par.X2 = p.X2;
  par.XX1 = p.XX[0];
  par.XX2 = p.XX[1];
  par.FLAT = p.FLAT;
  par.KPOWER = p.KPOWER;
  par.S = p.S;
  return par;
}

Spectrum library_spectrum(const SpectrumRecord& sp) {
  Spectrum out;
  out.title = without_trailing_blanks(std::string_view(sp.TITLE.data(), sp.TITLE.size()));
  // Entries from NPTS on are not part of the spectrum, as store_spectrum does not clear them.
  out.x.assign(sp.XD.begin(), sp.XD.begin() + sp.NPTS);
  out.mu.assign(sp.MU.begin(), sp.MU.begin() + sp.NPTS);
  return out;
}

}  // namespace chiextract::detail
