// The summary of a prepared scan: the lines chiextract-prep prints, made
// from what the preparation found and chose.
#include "prep/mu_formula.hpp"
#include "readers/numbers.hpp"
#include "prep/prepare_scan.hpp"
#include "io/fields.hpp"
#include <cmath>

#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

std::string points(int n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

std::string eV(double v) { return fixed_text(v, 2) + " eV"; }

// Five significant digits, for figures like the edge step.
std::string significant(double v) { return general_text(v, 5); }

}  // namespace

// Gives a line only on a name clash; summary_lines leaves it out otherwise.
std::optional<std::string> name_line(const Prepared& p, const ScanFacts& f) {
  if (!f.name_clash) return std::nullopt;
  return "The spectrum is " + p.name + ".dat: " + p.source.filename().string() +
         " is the file read (--name gives another name)";
}

std::string read_line(const Prepared& p, const ScanFacts& f) {
  return "Read " + p.source.string() + " (" + f.format_text + "): " + std::to_string(f.rows) + " rows of " +
         std::to_string(f.columns) + " values, lines " + std::to_string(f.first_line) + " to " +
         std::to_string(f.last_line);
}

// Columns are counted from 0 inside and from 1 in print, so energy_column 0 reads "column 1". The
// spacing is dereferenced for degrees alone: a scan in that unit must carry one.
std::string energy_line(const Prepared& p, const ScanFacts& f) {
  return "Energy: column " + std::to_string(f.energy_column + 1) + " (" + shown(f.energy_label) + "), " +
         unit_name(f.unit) +
         (f.unit == EnergyUnit::degrees ? " (Bragg law, d = " + number_text(*f.dspacing) + " A)" : "") + ", " +
         f.unit_how + "; mu = " + p.formula;
}

// Adds to E0 how far it lies from the energy the file states, if it states one. The distance has
// no sign: 8979.00 against a stated 8980.50 reads "1.50 eV apart".
std::string e0_line(const Prepared& p, const ScanFacts& f) {
  std::string line = "E0 = " + eV(p.e0) + ", " + f.e0_how;
  if (f.e0_owner)
    return line;  // the edge the file states is the E0 used
  if (f.stated)
    line += "; the file states " + eV(f.stated->energy) + " (" + f.stated->where + "), " +
            fixed_text(std::fabs(p.e0 - f.stated->energy), 2) + " eV apart";
  else
    line += "; the file states no edge energy";
  return line;
}

// Returns the notes, then the edge step line, then the line on how mu is written. That last place
// matters: summary_lines takes the final element by position and drops it for a scan that has no
// spectrum to write, so a new line must go before it.
std::vector<std::string> edge_lines(const Prepared& p, const ScanFacts& f) {
  const EdgeStep& e = f.edge;
  // Any degree other than 2 or 1 is worded as a constant.
  const char* post_kind = e.post_degree == 2 ? "quadratic" : e.post_degree == 1 ? "line" : "constant";
  std::vector<std::string> out;
  out.insert(out.end(), f.edge_notes.begin(), f.edge_notes.end());
  // No point at all makes no line: mu normalised already, taken as it is.
  const std::string pre = e.pre_points == 0 ? std::string("no pre-edge line")
                                            : "pre-edge line over " + fixed_text(e.pre_from, 1) + " to " +
                                                  fixed_text(e.pre_to, 1) + " eV (" + points(e.pre_points) + ")";
  // In the second line --raw is tested first, so an unnormalised mu is described as measured even
  // when there are no pre-edge points.
  const std::vector<std::string> lines = {"Edge step " + significant(e.step) + ": " + pre + ", post-edge " + post_kind +
              " over " + fixed_text(e.post_from, 1) + " to " + fixed_text(e.post_to, 1) + " eV (" +
              points(e.post_points) + ")",
          !p.normalized       ? "mu written as measured (--raw)"
          : e.pre_points == 0 ? "mu written normalised: mu / edge step, with no pre-edge line to subtract"
                              : "mu written normalised: (mu - pre-edge line) / edge step"};
  out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

// Follows the count of points through the preparation: read, merged, averaged into bins if there
// were too many, written. The number before binning is given only when bins were made, since
// otherwise nothing was averaged.
std::string points_line(const Prepared& p, const ScanFacts& f) {
  const Binning& b = f.binning;
  std::string counts = "Points: " + std::to_string(p.points_read) + " read, " + std::to_string(p.points_merged) +
                       " merged (equal energies)";
  if (b.binned) {
    counts += ", " + std::to_string(f.before_binning) + " averaged into bins (above the edge " +
              number_text(b.above_width) + " 1/A wide, at most half the programs' k step; below it " +
              number_text(b.below_width) + " eV";
    // A width of 0 means no separate bins beyond that k, and the clause is left out.
    if (b.beyond_width > 0) counts += "; beyond k = 19.9375 1/A " + number_text(b.beyond_width) + " 1/A";
    counts += ") to keep within the programs' 1000 points";
  }
  return counts + ", " + std::to_string(p.points_written) + " written";
}

std::vector<std::string> parfile_lines(const Prepared& p, const ScanFacts& f) {
  std::string line = parfile_text(p.parameters);
  // parfile_text may end its line with a newline; it is taken off because each element returned
  // here is one line without its end.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<std::string> out{"PARFILE: " + line};
  for (const std::string& r : f.range_reasons) out.push_back("  " + r);
  out.push_back("  " + f.fixed_reason);
  // Names the values the user gave, joined by commas, so that the reasons above are not taken to
  // explain them.
  if (!f.given.empty()) {
    std::string g;
    for (const std::string& s : f.given) g += (g.empty() ? "" : ", ") + s;
    out.push_back("  (values of " + g + " as given, in place of the ones chosen)");
  }
  return out;
}

std::optional<std::string> calibration_line(const Prepared& p) {
  if (!p.calibrated) return std::nullopt;
  const Calibrated& c = *p.calibrated;
  // The ratio is worked out only for a noise above zero, which avoids a division by zero: a step
  // of 2.5 over a noise of 0.01 prints 250, and a noise of 0 prints 0.
  std::string line = "Calibrated on the reference foil, mu = " + c.formula + ": its edge at " + eV(c.reference_edge) +
                     " as measured (step " + significant(c.edge_step) + ", " +
                     fixed_text(c.noise > 0 ? c.edge_step / c.noise : 0.0, 0) + " times its noise)";
  // A target is optional. Without one the foil's edge is only reported and the energies stay as
  // measured. A negative shift brings its own minus sign, so only the plus is added here: 0.38
  // prints as "+0.380 eV" and -0.38 as "-0.380 eV".
  if (c.asked.edge_at)
    line += " put on " + eV(*c.asked.edge_at) + " (" + c.asked.edge_at_how + "): energies shifted by " +
            (c.energy_shift >= 0 ? "+" : "") + fixed_text(c.energy_shift, 3) + " eV";
  else
    line += ", energies as measured";
  return line;
}

// Puts the lines in the order of the work: file, columns, energy, calibration, E0, edge, points,
// PARFILE. The optional lines are skipped when their function returns nothing.
std::vector<std::string> summary_lines(const Prepared& p, const ScanFacts& f) {
  std::vector<std::string> out;
  if (auto name = name_line(p, f)) out.push_back(std::move(*name));
  out.push_back(read_line(p, f));
  out.insert(out.end(), f.column_notes.begin(), f.column_notes.end());
  out.push_back(energy_line(p, f));
  if (auto line = calibration_line(p)) out.push_back(std::move(*line));
  out.push_back(e0_line(p, f));
  // The vector is a local copy, so its strings can be moved out. The loop stops one short, which
  // leaves the last element intact for edge.back() further down.
  std::vector<std::string> edge = edge_lines(p, f);
  // The last says how mu is written, of which a XANES scan writes none.
  for (std::size_t i = 0; i + 1 < edge.size(); ++i) out.push_back(std::move(edge[i]));
  // The edge step is still reported here, because the XANES is normalised with it.
  if (p.exafs_refused) return out;  // no spectrum and no PARFILE: the XANES alone
  out.push_back(std::move(edge.back()));
  out.push_back(points_line(p, f));
  for (std::string& l : parfile_lines(p, f)) out.push_back(std::move(l));
  return out;
}

}  // namespace chiextract::beamline
