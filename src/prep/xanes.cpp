/*
 * Turns a scan's mu and its fitted edge into the XANES curves, and those into the text of a .nor
 * file. xanes() evaluates both fitted curves at each energy, normalises and flattens mu, and
 * differentiates the result. nor_text() writes the curves under a header that states the formulas
 * used, so a change to the arithmetic in one must be matched by the wording in the other.
 * xanes_text() joins the two for a Prepared.
 */
#include "prep/xanes.hpp"

#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;
using detail::shortest_text;

namespace {

constexpr int kEnergyDecimals = 2;  // E0 as the summary prints it
constexpr int kStepDigits = 5;      // the edge step likewise

// Both curves take de = E - E0, not the energy itself, so their constant terms are their values at
// E0.
double pre_line(const EdgeStep& edge, double de) { return edge.pre_at_e0 + edge.pre_slope * de; }

double post_curve(const EdgeStep& edge, double de) {
  return edge.post[0] + edge.post[1] * de + edge.post[2] * de * de;
}

// The slope between a point's neighbours, or to its one neighbour at an end.
std::vector<double> derivative(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  std::vector<double> d(n, 0.0);
  // One point has no slope; it keeps the 0 it was filled with.
  if (n < 2) return d;
  d[0] = (y[1] - y[0]) / (x[1] - x[0]);
  d[n - 1] = (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]);
  // Divides by the whole distance between the neighbours, so uneven steps are allowed: x = 0, 1, 3
  // with y = 0, 2, 6 gives 6 / 3 = 2 in the middle. Equal energies must be merged beforehand, or
  // the distance can be zero.
  for (std::size_t i = 1; i + 1 < n; ++i) d[i] = (y[i + 1] - y[i - 1]) / (x[i + 1] - x[i - 1]);
  return d;
}

// Keeps a title or path with a line break from ending its "# " line early and spilling into the
// data. The cast matters where char is signed: without it the bytes of UTF-8 letters would be
// negative and be blanked too.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

}  // namespace

// mu must hold a value for each energy, and edge.step must not be zero, since both norm and flat
// divide by it.
Xanes xanes(std::span<const double> energy, std::span<const double> mu, double e0, const EdgeStep& edge,
            bool flatten) {
  Xanes x;
  x.flattened = flatten;
  // The curves' own difference at E0, the step unless one was fixed: the
  // flattened mu meets norm at E0 either way.
  const double fitted = edge.post[0] - edge.pre_at_e0;
  const std::size_t n = energy.size();
  x.energy.assign(energy.begin(), energy.end());
  x.mu.assign(mu.begin(), mu.end());
  x.pre_edge.resize(n);
  x.post_edge.resize(n);
  x.norm.resize(n);
  x.flat.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double de = energy[i] - e0;
    x.pre_edge[i] = pre_line(edge, de);
    x.post_edge[i] = post_curve(edge, de);
    // With the curves at 0.5 and 2.5 at E0 and a step of 2, a mu of 2.4 there gives norm 1.9 / 2 =
    // 0.95 and flat -0.1 / 2 + 2 / 2 = 0.95. With the step fixed at 2.5 both give 0.76.
    x.norm[i] = (mu[i] - x.pre_edge[i]) / edge.step;
    // Above E0 the post-edge curve, not the step alone, is what mu returns
    // to: dividing out its bend leaves the oscillations about 1.
    x.flat[i] = flatten && de >= 0 ? (mu[i] - x.post_edge[i]) / edge.step + fitted / edge.step : x.norm[i];
  }
  // Taken from flat, not norm, so it follows the choice of flattening.
  x.dflat = derivative(x.energy, x.flat);
  x.pre_at_e0 = edge.pre_at_e0;
  x.pre_slope = edge.pre_slope;
  x.post = {edge.post[0], edge.post[1], edge.post[2]};
  return x;
}

std::string nor_text(const Xanes& x, const NorHeader& header) {
  std::string out;
  const auto line = [&](const std::string& text) { out.append("# ").append(one_line(text)).push_back('\n'); };
  line("XANES of " + (header.title.empty() ? std::string("the spectrum") : header.title) +
       ", from chiextract-prep");
  // xanes() does not fill in the source; the line appears only if the caller has set it.
  if (!x.source.empty()) line("source: " + x.source);
  if (!header.formula.empty()) line("mu: " + header.formula);
  line("E0: " + fixed_text(header.e0, kEnergyDecimals) + " eV  edge step: " +
       general_text(header.edge_step, kStepDigits));
  line("pre-edge line over E - E0 = " + fixed_text(header.pre_edge[0], 1) + " to " +
       fixed_text(header.pre_edge[1], 1) + " eV: " + shortest_text(x.pre_at_e0) + " + " +
       shortest_text(x.pre_slope) + " (E - E0)");
  line("post-edge curve over E - E0 = " + fixed_text(header.post_edge[0], 1) + " to " +
       fixed_text(header.post_edge[1], 1) + " eV: " + shortest_text(x.post[0]) + " + " +
       shortest_text(x.post[1]) + " (E - E0) + " + shortest_text(x.post[2]) + " (E - E0)^2");
  // The same subtraction as in xanes(). Any difference from the step, however small, selects the
  // wording for a step fixed by hand.
  const double fitted = x.post[0] - x.pre_at_e0;
  if (!x.flattened)
    line("norm = (mu - pre_edge) / edge step; flat = norm (not flattened, as the file's owner chose); "
         "dflat = d flat / dE (1/eV)");
  else if (fitted != header.edge_step)
    line("norm = (mu - pre_edge) / edge step (a step fixed by hand); flat = norm below E0, (mu - post_edge + " +
         shortest_text(fitted) + ") / edge step from E0 on, " + shortest_text(fitted) +
         " the post-edge curve minus the pre-edge line at E0; dflat = d flat / dE (1/eV)");
  else
    line("norm = (mu - pre_edge) / edge step; flat = norm below E0, (mu - post_edge) / edge step + 1 "
         "from E0 on; dflat = d flat / dE (1/eV)");
  out += "#------------------------------------------------------------------------------\n";
  out += "# " + std::string(kNorColumns) + "\n";
  // The order must match the names in kNorColumns, which is written just above as the heading.
  const std::vector<double>* columns[] = {&x.energy, &x.mu,   &x.pre_edge, &x.post_edge,
                                          &x.norm,   &x.flat, &x.dflat};
  // The row count comes from the energies, so the other six columns must be at least as long.
  for (std::size_t i = 0; i < x.energy.size(); ++i) {
    for (std::size_t c = 0; c < std::size(columns); ++c) {
      if (c > 0) out += ' ';
      out += shortest_text((*columns[c])[i]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace chiextract::beamline

namespace chiextract {

// The header is filled by position, so these values must stay in the order of NorHeader's fields.
std::string xanes_text(const Prepared& p) {
  return beamline::nor_text(p.xanes, {p.spectrum.title, p.formula, p.e0, p.edge_step, p.pre_edge, p.post_edge});
}

}  // namespace chiextract
