/*
 * Turns the averaged points of several scans into one prepared spectrum, with its summary and
 * provenance text. The owners' choices are reconciled first, since preparing the mean takes them
 * as input. The mean then goes through prepare_scan as a two-column scan, and take_from_scans
 * replaces what the result says of its source. The summary and the provenance read those replaced
 * fields, so they come after it. Throughout, scans[j] and records[j] describe the same scan, and
 * records[j].used says whether it counts.
 */
#include "merge/mean.hpp"

#include <algorithm>

#include "io/fields.hpp"
#include "merge/merge_record.hpp"
#include "prep/text.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

// Zero gets a plus too, so an unshifted scan reads "+0.000" with three decimals; a negative value
// brings its own sign from fixed_text.
std::string signed_fixed(double v, int decimals) { return (v >= 0 ? "+" : "") + fixed_text(v, decimals); }

std::string energies_text(const std::vector<double>& e) {
  std::string out;
  for (const double v : e) out += (out.empty() ? "" : ", ") + fixed_text(v, 2);
  return out;
}

// What of their scans' normalisation two owners chose differently (E0
// aside: each scan has its own, on its own energies; the analysis range
// is no part of it), "" where nothing.
std::string normalisation_differences(const OwnerChoices& a, const OwnerChoices& b) {
  std::string out;
  // Collects the labels of the choices that differ, comma-separated; the result stays empty when
  // all agree, which the caller tests.
  const auto differ = [&](bool same, const char* what) {
    if (!same) out += (out.empty() ? "" : ", ") + std::string(what);
  };
  differ(a.pre_edge == b.pre_edge, "the pre-edge range");
  differ(a.post_edge == b.post_edge, "the post-edge range");
  differ(a.post_terms == b.post_terms, "the post-edge terms");
  // The step and the normalised flag share one label, so a difference in either or both is named
  // once.
  differ(a.step == b.step && a.normalised == b.normalised, "the step fixed");
  differ(a.flatten == b.flatten, "the flattening");
  differ(a.program == b.program, "the program that fitted them");
  return out;
}

}  // namespace

// Each used scan is compared with the first used one, not with its neighbour. A difference in
// normalisation ends the search with no choices at all, while a difference in analysis range drops
// only the range.
OwnerChoices owners_of_mean(std::span<const Taken> scans, std::span<const ScanRecord> records,
                            std::vector<std::string>& notes) {
  const Taken* first = nullptr;
  std::string numbers;
  bool same_range = true;
  for (std::size_t j = 0; j < scans.size(); ++j) {
    if (!records[j].used) continue;
    const Taken& s = scans[j];
    // The first used scan is then compared with itself, which finds nothing, so it needs no case
    // of its own.
    if (first == nullptr) first = &s;
    numbers += (numbers.empty() ? "" : ", ") + std::to_string(s.block);
    const std::string pair = std::string(s.word) + "s " + std::to_string(first->block) + " and " + std::to_string(s.block);
    if (const std::string d = normalisation_differences(first->owner, s.owner); !d.empty()) {
      notes.push_back("The mean is normalised by the rule here, not as the file's owner chose: its " + pair +
                      " differ in " + d + " (--pre, --post and --nnorm choose them)");
      return {};
    }
    // The flag keeps the note to the first scan that differs; later ones would only repeat it.
    if (same_range && s.owner.k_range != first->owner.k_range) {
      same_range = false;
      notes.push_back("The analysis range by the rule here, not as the file's owner chose: its " + pair +
                      " differ in it (--range chooses it)");
    }
  }
  if (first == nullptr) return {};
  OwnerChoices owner = first->owner;
  if (!same_range) owner.k_range.reset();
  // The stored E0 is on the scan's own scale, the mean on the shifted one: 8979.00 with a shift of
  // +0.35 becomes 8979.35.
  if (owner.e0) *owner.e0 += first->shift;
  owner.found_step.reset();
  // With groups 1 and 3 used this reads "the groups merged (1, 3)"; an empty origin stays empty.
  if (!owner.where.empty()) owner.where = "the " + std::string(first->word) + "s merged (" + numbers + ")";
  return owner;
}

ScanResult prepare_mean(std::span<const double> energy, std::span<const double> mu, const Taken& first,
                        const OwnerChoices& owner, const PrepOptions& options) {
  Scan mean;
  mean.owner = owner;
  mean.columns = 2;
  mean.labels = {"energy", "mu"};
  mean.units = {"", ""};
  mean.title = first.prepared.spectrum.title;
  // Values are stored row by row (energy, mu, energy, mu), matching the two columns declared
  // above; mu must be at least as long as energy. The mean has no file lines, so its points are
  // numbered from 1.
  for (std::size_t i = 0; i < energy.size(); ++i) {
    mean.values.push_back(energy[i]);
    mean.values.push_back(mu[i]);
    mean.lines.push_back(static_cast<int>(i) + 1);
  }
  // The caller's column, unit and spacing options describe the scans' files. They are overridden
  // in a copy, because the mean has energy in column 1, already in eV, and mu in column 2.
  PrepOptions o = options;
  o.energy = "1";
  o.mu = "2";
  o.trans.reset();
  o.fluo.reset();
  o.units = "eV";
  o.dspacing.reset();
  o.name = first.prepared.name;
  return prepare_scan(&mean, first.origin, o);
}

// Needs at least one scan, since the first is read unconditionally.
void take_from_scans(std::span<const Taken> scans, std::span<const ScanRecord> records, Prepared& p) {
  const Taken& first = scans.front();
  p.spectrum.title = first.prepared.spectrum.title;
  p.columns = first.prepared.columns;
  p.formula = first.prepared.formula;
  p.e0_stated = first.prepared.e0_stated;
  std::string sources;
  for (std::size_t j = 0; j < scans.size(); ++j)
    if (records[j].used) sources += (sources.empty() ? "" : ", ") + scans[j].shown;
  p.xanes.source = "the mean of " + sources;
  // The counts so far are those of the mean as a scan. They restart at zero and sum over every
  // scan, left out or not: 500 and 480 points read give 980.
  p.points_read = p.points_merged = 0;
  for (const Taken& s : scans) {
    p.points_read += s.prepared.points_read;
    p.points_merged += s.prepared.points_merged;
  }
  // Stays true if the mean or any one scan was binned, so the points line of the summary mentions
  // it either way.
  bool binned = p.binned;
  for (const Taken& s : scans) binned = binned || s.prepared.binned;
  p.binned = binned;
}

// Reads the formula, point counts and binned flag from out.prepared, so take_from_scans must have
// filled them; otherwise the lines would describe the mean as a scan of its own.
std::vector<std::string> merge_summary(const PreparedMerge& out, const ScanFacts& mean_facts, const Taken& first,
                                       std::size_t scans, std::size_t grid_points, std::size_t mean_points,
                                       std::span<const std::string> notes) {
  const Prepared& p = out.prepared;
  std::vector<std::string> summary;
  summary.push_back("Merged " + std::to_string(out.scans_used) + " of " + std::to_string(scans) +
                    " scan(s) on the first used scan's energies: " + std::to_string(grid_points) +
                    " points where every scan used has data, " + std::to_string(out.points_dropped) +
                    " of its points outside dropped; mu = " + p.formula);
  if (auto name = name_line(first.prepared, first.facts)) summary.push_back(std::move(*name));  // chosen for it
  for (const std::string& line : notes) summary.push_back(line);
  // The merge's own reading of its mean is not news; its points line is
  // said for the scans.
  summary.push_back(e0_line(p, mean_facts));
  for (std::string& line : edge_lines(p, mean_facts)) summary.push_back(std::move(line));
  std::string points = "Points: " + std::to_string(p.points_read) + " read in all scans, " +
                       std::to_string(p.points_merged) + " merged (equal energies)";
  if (p.binned) points += ", scans averaged into bins to keep within the programs' 1000 points";
  points += ", " + std::to_string(mean_points) + " in the mean, " + std::to_string(p.points_written) + " written";
  summary.push_back(points);
  for (std::string& line : parfile_lines(p, mean_facts)) summary.push_back(std::move(line));
  return summary;
}

std::string merge_provenance(const PreparedMerge& out, const ScanFacts& mean_facts, const Taken& first,
                             const PrepOptions& options, const MergeOptions& merge, bool not_repeats_merged) {
  // Works on a copy: the line range, unit and spacing of the mean belong to the scan built in
  // memory, so the first scan's replace them, while the other facts remain the mean's.
  ScanFacts facts = mean_facts;
  facts.first_line = first.facts.first_line;
  facts.last_line = first.facts.last_line;
  facts.unit = first.facts.unit;
  facts.unit_how = first.facts.unit_how;
  facts.dspacing = first.facts.dspacing;
  facts.stated = first.facts.stated;
  facts.extras = first.facts.extras;
  // Takes the caller's options, not the overridden copy used to prepare the mean, so the record
  // shows what was asked for.
  Provenance record = scan_provenance(out.prepared, facts, first.origin, options);
  add_merge_options(record.options, merge);
  record.scans = provenance_scans(out.scans);
  record.scans_used = out.scans_used;
  record.points_dropped = out.points_dropped;
  record.not_repeats_merged = not_repeats_merged;
  return provenance_text(record);
}

// The summary's line for each scan.
void scan_lines(std::span<const Taken> scans, PreparedMerge& out) {
  // Appends to the summary already in out.prepared, so that must be set first; assigning it later
  // would lose these lines.
  for (std::size_t j = 0; j < out.scans.size(); ++j) {
    const ScanRecord& r = out.scans[j];
    // Falls back to "block" when there are more records than scans, instead of reading past the
    // end.
    const char* word = j < scans.size() ? scans[j].word : "block";
    // The first number is the position in the merge, the later one the scan's number in its file:
    // "Scan 2: a.dat group 5, shift +0.120 eV".
    std::string line = "Scan " + std::to_string(j + 1) + ": " + r.source + " " + word + " " +
                       std::to_string(r.scan) + ", shift " + signed_fixed(r.energy_shift, 3) + " eV";
    if (r.e0_ref) line += " (reference edge " + fixed_text(*r.e0_ref, 2) + " eV)";
    if (r.deviation) line += ", deviation " + general_text(*r.deviation, 3);
    line += ", " + std::to_string(r.glitches.size()) + " glitch(es)";
    if (!r.glitches.empty())
      line += " at " + energies_text(r.glitches) + " eV" + (r.deglitched ? " (removed)" : " (kept; --deglitch removes them)");
    if (r.outlier) line += ", OUTLIER";
    line += r.used ? ", used" : ", left out";
    out.prepared.summary.push_back(line);
    if (!r.removed.empty())
      out.prepared.summary.push_back("  removed by hand (--remove): " + energies_text(r.removed) + " eV");
    std::string s = "  suspects within the scan, eV (size in edge steps), not removed; --remove E1,E2,... removes points:";
    // The length of the bare heading shows afterwards whether any suspect was added; a heading
    // alone is not written.
    const std::size_t length = s.size();
    // Suspects already removed by hand are skipped. The energies are compared exactly, so both
    // lists must hold the identical value for a match.
    for (const ScanSuspect& x : r.suspects)
      if (std::find(r.removed.begin(), r.removed.end(), x.energy) == r.removed.end())
        s += " " + fixed_text(x.energy, 2) + " eV (" + fixed_text(x.size, 4) + ")";
    if (s.size() > length) out.prepared.summary.push_back(s);
  }
}

}  // namespace chiextract::beamline
