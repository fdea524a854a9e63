// Several scans prepared as one spectrum: each scan through the one-file
// preparation (mu as measured), calibrated, put on the first scan's
// energies, judged and averaged, and the mean through the one-file
// preparation again, so that its E0, edge step, normalisation, binning and
// PARFILE values are found exactly as for one file.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "merge/calibration.hpp"
#include "prep/edge.hpp"
#include "readers/athena/source.hpp"
#include "readers/source.hpp"
#include "merge/glitches.hpp"
#include "merge/checks.hpp"
#include "prep/mu_formula.hpp"
#include "readers/numbers.hpp"
#include "prep/parfile_choice.hpp"
#include "prep/scan.hpp"
#include "prep/text.hpp"
#include "prep/reference.hpp"
#include "merge/common_grid.hpp"
#include "merge/provenance.hpp"
#include "merge/removal.hpp"
#include "merge/slices.hpp"
#include "io/sha256.hpp"
#include "merge/merge.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

std::string signed_fixed(double v, int decimals) { return (v >= 0 ? "+" : "") + fixed_text(v, decimals); }

std::string energies_text(const std::vector<double>& e) {
  std::string out;
  for (const double v : e) out += (out.empty() ? "" : ", ") + fixed_text(v, 2);
  return out;
}

// One scan as the one-file preparation made it, on its own energy scale.
struct Taken {
  std::string file;
  std::string shown;         // as messages name it: the file, and its scan when it holds several
  std::string sha256;
  int block = 1;             // its block (scan) in the file, from 1, or the file's own number of it
  const char* word = "block";  // what the file calls it: a block of rows, or a scan (scan-log)
  ScanOrigin origin;         // its file
  Prepared prepared;         // mu as measured
  ScanFacts facts;           // what its preparation found and chose
  std::vector<double> energy, mu, norm;  // eV; mu as measured; mu normalised
  std::optional<double> e0_ref;  // eV, its reference foil's edge (with --ref)
  double shift = 0;
};

// The points of a prepared spectrum back in eV, and scaled for comparing
// scans: (mu - the pre-edge line at E0) / edge step. Scans of one sample
// differ by an offset (a gain) and a scale; the pre-edge line's slope is
// left out, since extrapolated over a long scan its noise alone would
// part two clean scans by more than their noise.
void take_points(const Prepared& p, std::vector<double>& energy, std::vector<double>& mu,
                 std::vector<double>& norm) {
  energy.resize(p.spectrum.x.size());
  mu.assign(p.spectrum.mu.begin(), p.spectrum.mu.end());
  for (std::size_t i = 0; i < energy.size(); ++i) energy[i] = double(p.spectrum.x[i]) + p.e0;
  const EdgeStep edge = edge_step(energy, mu, p.e0);
  norm.resize(mu.size());
  for (std::size_t i = 0; i < mu.size(); ++i) norm[i] = (mu[i] - edge.pre_at_e0) / edge.step;
}

class Series {
 public:
  Series(const std::vector<SeriesFile>& files, const PrepOptions& options, const SeriesOptions& series,
         const std::optional<AlignedOn>& aligned_on)
      : files_(files), opt_(options), series_(series), aligned_on_(aligned_on) {}

  PreparedSeries run();

 private:
  void read_scans();
  void read_reference(Taken& s, const Scan& scan);
  void calibrate();
  std::optional<std::string> edges_apart_message() const;
  std::vector<MergeScan> merge_scans() const;
  PreparedSeries single();
  void scan_lines(PreparedSeries& out) const;

  const std::vector<SeriesFile>& files_;
  const PrepOptions& opt_;
  const SeriesOptions& series_;
  const std::optional<AlignedOn>& aligned_on_;
  std::vector<Taken> scans_;
  std::vector<std::string> warnings_;
  std::vector<std::string> notes_;
  // The file, when one file holds one scan: prepared as one file is.
  std::optional<ScanSource> single_;
  std::optional<SourceBytes> single_bytes_;
  std::optional<Scan> single_scan_;  // the scan chosen of several, or of a file numbering its scans
  int single_number_ = 1;
};

void Series::read_reference(Taken& s, const Scan& scan) {
  s.e0_ref = reference_edge(scan, opt_, s.file, *series_.ref, warnings_).energy;
}

// The slices of the groups asked for (--group 1,3,5), in the order asked;
// a number no group has, or a group asked for twice, is refused.
std::vector<Slice> chosen_groups(const ScanSource& raw, const std::vector<Slice>& slices,
                                 const std::vector<int>& groups, const std::string& file) {
  if (raw.format != "Athena")
    throw Refusal("Error: file " + file + " is not an Athena project: --group takes the groups of one");
  std::vector<Slice> out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int n = groups[i];
    if (std::find(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(i), n) != groups.begin() + static_cast<std::ptrdiff_t>(i))
      throw Refusal("Error: --group names group " + std::to_string(n) + " twice");
    if (n < 1 || n > static_cast<int>(raw.scans.size()))
      throw Refusal("Error: --group " + std::to_string(n) + ": " + file + " holds " +
                    std::to_string(raw.scans.size()) + " group(s), numbered from 1");
    const Scan& scan = raw.scans[static_cast<std::size_t>(n - 1)];
    if (scan.problem) throw Refusal("Error: file " + file + ": " + *scan.problem);
    bool found = false;
    for (const Slice& x : slices)
      if (x.number == n) out.push_back(x), found = true;
    if (!found) out.push_back({static_cast<std::size_t>(n - 1), 0, scan.rows() - 1, n});
  }
  return out;
}

void Series::read_scans() {
  for (const SeriesFile& f : files_) {
    const std::filesystem::path& path = f.path;
    const std::string file = path.string();
    const std::string& text = f.text;
    const SourceBytes bytes{path, text};
    ScanSource raw = read_source(bytes);
    if (series_.groups.empty()) refuse_several_groups(raw, file);
    std::vector<Slice> slices = scans_of(raw, opt_, file);
    if (!series_.groups.empty()) slices = chosen_groups(raw, slices, series_.groups, file);
    if (slices.empty())
      throw Refusal("Error reading file " + file + ": no data rows (no line holds only numbers)");
    if (series_.scan > 0 && std::none_of(slices.begin(), slices.end(),
                                         [&](const Slice& x) { return x.number == series_.scan; })) {
      if (!raw.numbered)
        throw Refusal("Error: file " + file + " holds " + std::to_string(slices.size()) +
                      " scan(s); --scan " + std::to_string(series_.scan) + " is beyond them");
      std::string numbers;
      for (const Slice& x : slices)
        if (numbers.empty() || x.number != slices[&x - slices.data() - 1].number)
          numbers += (numbers.empty() ? "" : ", ") + std::to_string(x.number);
      throw Refusal("Error: file " + file + " holds the scans " + numbers + " (by their #S numbers); there is no scan " +
                    std::to_string(series_.scan) + " with rows of data (--list shows them)");
    }
    const ScanOrigin origin = origin_of(raw, bytes);
    std::vector<Slice> chosen;
    for (const Slice& x : slices)
      if (series_.scan == 0 || x.number == series_.scan) chosen.push_back(x);
    // A scan-log file numbering its scans anew after a second file header.
    if (raw.numbered && series_.scan > 0 && chosen.size() > 1)
      throw Refusal("Error: file " + file + " holds " + std::to_string(chosen.size()) + " scans numbered " +
                    std::to_string(series_.scan) + " (#S lines above lines " +
                    std::to_string(raw.scans[chosen[0].block].lines.front()) + " and " +
                    std::to_string(raw.scans[chosen[1].block].lines.front()) +
                    "): --scan cannot tell them apart; cut the file where its numbering starts again");
    if (files_.size() == 1 && chosen.size() == 1 && !series_.ref && series_.shift == 0 &&
        series_.remove.empty()) {
      // One scan, nothing to calibrate or remove: prepared once, as it is;
      // a file of one block of rows as one file is prepared.
      const Slice& x = chosen.front();
      if (slices.size() > 1 || raw.numbered) single_scan_ = rows_of(raw.scans[x.block], x.first_row, x.last_row);
      single_number_ = x.number;
      single_ = std::move(raw);
      single_bytes_ = bytes;
      return;
    }
    for (std::size_t k = 0; k < slices.size(); ++k) {
      const Slice& slice = slices[k];
      if (series_.scan > 0 && slice.number != series_.scan) continue;
      Taken s;
      s.file = file;
      s.sha256 = origin.sha256;
      s.origin = origin;
      s.block = slice.number;
      s.word = raw.format == "Athena" ? "group" : raw.numbered ? "scan" : "block";
      s.shown = slices.size() == 1 ? file : file + " " + s.word + " " + std::to_string(slice.number);
      const Scan own = rows_of(raw.scans[slice.block], slice.first_row, slice.last_row);
      try {
        ScanResult r = prepare_scan(&own, origin, opt_, ScanUse::merging);
        s.prepared = std::move(r.prepared);
        s.facts = std::move(r.facts);
      } catch (const Refusal& e) {
        if (slices.size() == 1) throw;
        if (raw.numbered)
          throw Refusal(std::string(e.what()) + " (in scan " + std::to_string(slice.number) + " of the file)");
        throw Refusal(std::string(e.what()) + " (in scan " + std::to_string(slice.number) + " of " +
                      std::to_string(slices.size()) + " of the file)");
      }
      take_points(s.prepared, s.energy, s.mu, s.norm);
      if (series_.ref) read_reference(s, own);
      warnings_.insert(warnings_.end(), s.prepared.warnings.begin(), s.prepared.warnings.end());
      scans_.push_back(std::move(s));
    }
  }
}

// The shifts: on the references (each foil's own edge put on --ref-e0, or
// on the first scan's foil edge), or on the scans' own derivatives
// (--align), then --shift on every scan.
void Series::calibrate() {
  Taken& first = scans_.front();
  if (series_.ref) {
    if (series_.align) notes_.push_back("--align: the reference foils decide the shifts instead");
    const double target = series_.ref_e0 ? *series_.ref_e0 : aligned_on_ ? aligned_on_->edge : *first.e0_ref;
    const std::string target_words = series_.ref_e0 ? "--ref-e0 " + number_text(*series_.ref_e0)
                                     : aligned_on_  ? aligned_on_->words
                                                    : "the first scan's reference edge, " + fixed_text(target, 2) + " eV";
    for (Taken& s : scans_) s.shift = reference_shift(*s.e0_ref, target, target_words, s.file, opt_.force, warnings_);
  } else if (series_.align) {
    for (Taken& s : scans_) {
      if (&s == &first) continue;
      const auto d = derivative_shift(first.energy, first.norm, s.energy, s.norm, first.prepared.e0);
      if (!d)
        throw Refusal("Error: file " + s.file + ": scan " + std::to_string(s.block) +
                      " cannot be aligned on the first scan over E0 - 20 to E0 + 50 eV (shifts up "
                      "to 10 eV tried)");
      s.shift = *d;
    }
  }
  for (Taken& s : scans_) {
    s.shift += series_.shift;
    for (double& e : s.energy) e += s.shift;
  }
}

std::vector<MergeScan> Series::merge_scans() const {
  std::vector<MergeScan> out;
  for (const Taken& s : scans_) out.push_back({s.shown, s.prepared.e0 + s.shift, s.energy.back()});
  return out;
}

// Without a calibration, scans whose edges lie apart are not repeats. An
// E0 may jump between two peaks of the derivative, so a scan whose
// derivative matches the first's within the limit keeps the edge that
// match gives it.
std::optional<std::string> Series::edges_apart_message() const {
  if (series_.align || series_.ref || opt_.e0 || scans_.size() < 2) return std::nullopt;
  std::vector<MergeScan> scans = merge_scans();
  const Taken& first = scans_.front();
  for (std::size_t j = 1; j < scans.size(); ++j) {
    if (!(std::fabs(scans[j].e0 - scans[0].e0) > kRepeatE0Apart)) continue;
    const Taken& s = scans_[j];
    const auto d = derivative_shift(first.energy, first.norm, s.energy, s.norm, first.prepared.e0);
    if (d && std::fabs(*d) <= kRepeatE0Apart) scans[j].e0 = scans[0].e0 - *d;
  }
  return edges_apart(scans);
}

// The summary's line for each scan.
void Series::scan_lines(PreparedSeries& out) const {
  for (std::size_t j = 0; j < out.scans.size(); ++j) {
    const ScanRecord& r = out.scans[j];
    const char* word = j < scans_.size() ? scans_[j].word : "block";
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
    const std::size_t length = s.size();
    for (const ScanSuspect& x : r.suspects)
      if (std::find(r.removed.begin(), r.removed.end(), x.energy) == r.removed.end())
        s += " " + fixed_text(x.energy, 2) + " eV (" + fixed_text(x.size, 4) + ")";
    if (s.size() > length) out.prepared.summary.push_back(s);
  }
}

// One file of one scan, nothing to calibrate or remove: the one-file
// preparation as it stands, with the record of its scan.
PreparedSeries Series::single() {
  PreparedSeries out;
  PreparedRecord one = single_scan_ ? prepare_scan_record(&*single_scan_, origin_of(*single_, *single_bytes_), opt_)
                                    : prepare_source_record(*single_, *single_bytes_, opt_);
  out.prepared = std::move(one.prepared);
  const Prepared& p = out.prepared;
  ScanRecord r;
  r.source = files_.front().path.string();
  r.sha256 = sha256_hex(single_bytes_->bytes);
  r.scan = single_number_;
  r.e0_found = p.e0_found;
  // The suspects of the spectrum as written, in edge steps.
  std::vector<double> energy, norm;
  for (std::size_t i = 0; i < p.spectrum.x.size(); ++i) {
    energy.push_back(double(p.spectrum.x[i]) + p.e0);
    norm.push_back(p.normalized ? double(p.spectrum.mu[i]) : double(p.spectrum.mu[i]) / p.edge_step);
  }
  for (const Suspect& x : suspects_within(energy, norm, p.e0, 1.0)) r.suspects.push_back({x.energy, x.size});
  out.scans.push_back(r);
  out.scans_used = 1;
  if (!r.suspects.empty()) scan_lines(out);
  one.record.scans = provenance_scans(out.scans);
  one.record.scans_used = 1;
  one.record.points_dropped = 0;
  out.prepared.provenance = provenance_text(one.record);
  return out;
}

PreparedSeries Series::run() {
  if (files_.empty()) throw Refusal("Error: no file to prepare");
  read_scans();
  if (single_) return single();
  // Scans of different samples are not merged, unless --force asks.
  std::vector<std::string> not_repeats_why;
  if (const auto apart = edges_apart_message()) {
    if (!opt_.force) throw Refusal("Error: " + *apart);
    not_repeats_why.push_back(*apart);
  }
  calibrate();

  // The scans on the first one's energies.
  std::vector<ScanPoints> raw_points, norm_points;
  for (const Taken& s : scans_) {
    raw_points.push_back({s.energy, s.mu});
    norm_points.push_back({s.energy, s.norm});
  }
  CommonGrid grid = on_common_energies(raw_points);
  CommonGrid norm = on_common_energies(norm_points);
  const Taken& first = scans_.front();
  const double e0 = first.prepared.e0 + first.shift;
  const double from = opt_.range ? double((*opt_.range)[0]) : kRangeStart;
  std::size_t above = 0;
  for (const double e : grid.energy) above += e > e0 + from ? 1 : 0;
  const bool reaches = !grid.energy.empty() && grid.energy.front() < e0 &&
                       above >= static_cast<std::size_t>(kMinPointsAbove) &&
                       (!opt_.range || grid.energy.back() >= e0 + (*opt_.range)[1]);
  if (!reaches) {
    // Name the scan that shares the least of the first scan's range.
    auto overlap = [&](const Taken& s) {
      return std::min(s.energy.back(), first.energy.back()) - std::max(s.energy.front(), first.energy.front());
    };
    std::size_t worst = scans_.size() > 1 ? 1 : 0;
    for (std::size_t j = 1; j < scans_.size(); ++j)
      if (overlap(scans_[j]) < overlap(scans_[worst])) worst = j;
    const Taken& w = scans_[worst];
    throw Refusal("Error: file " + w.file + ": scan " + std::to_string(w.block) + " (" +
                  fixed_text(w.energy.front(), 2) + " to " + fixed_text(w.energy.back(), 2) +
                  " eV, calibrated) does not overlap the first scan over the analysis range: the "
                  "common energies must run from below E0 = " + fixed_text(e0, 2) + " eV to at least " +
                  std::to_string(kMinPointsAbove) + " points above E0 + " + number_text(from) + " eV" +
                  (opt_.range ? " and to E0 + " + number_text((*opt_.range)[1]) + " eV" : ""));
  }

  PreparedSeries out;
  out.points_dropped = grid.dropped;
  out.scans.resize(scans_.size());
  for (std::size_t j = 0; j < scans_.size(); ++j) {
    ScanRecord& r = out.scans[j];
    const Taken& s = scans_[j];
    r.source = s.file;
    r.sha256 = s.sha256;
    r.scan = s.block;
    r.e0_found = s.prepared.e0_found;
    r.e0_ref = s.e0_ref;
    r.energy_shift = s.shift;
    for (const Suspect& x : suspects_within(s.energy, s.norm, s.prepared.e0 + s.shift, 1.0))
      r.suspects.push_back({x.energy, x.size});
  }

  // The points removed by hand, then the glitches across the scans.
  const std::size_t n = scans_.size();
  const std::vector<std::vector<double>> by_hand = points_named(raw_points, series_.remove);
  for (std::size_t j = 0; j < n; ++j) {
    out.scans[j].removed = by_hand[j];
    remove_from_grid(raw_points[j], by_hand[j], j, grid);
    remove_from_grid(raw_points[j], by_hand[j], j, norm);
  }
  if (n >= 2) {
    const auto found = glitches_across(norm, e0, series_.deglitch.value_or(kGlitchFactor));
    for (std::size_t j = 0; j < n; ++j) {
      for (const std::size_t i : found[j]) {
        out.scans[j].glitches.push_back(grid.energy[i]);
        if (series_.deglitch) grid.mu[j][i] = norm.mu[j][i] = std::nan("");
      }
      out.scans[j].deglitched = series_.deglitch.has_value() && !found[j].empty();
    }
  }

  if (n >= 2) {
    const std::vector<MergeScan> named = merge_scans();
    if (const auto differ = not_repeats(named, pair_differences(norm, e0))) {
      if (!opt_.force) throw Refusal("Error: " + *differ);
      not_repeats_why.push_back(*differ);
    }
    for (const std::string& w : not_repeats_why) warnings_.push_back("Warning: " + w + ". Merged as --force asks");
    for (const std::string& w : range_cuts(named, e0, grid.energy.back())) warnings_.push_back("Warning: " + w);
  }

  // Deviations, outliers, the scans used, the mean.
  std::vector<bool> used(n, true);
  if (n >= 2) {
    const std::vector<double> steps(n, 1.0);  // normalised scans: the edge step is 1
    const std::vector<double> dev = deviations(norm, e0, steps);
    const std::vector<bool> outlier = outliers(dev);
    used = scans_used(dev, outlier, series_.drop_outliers);
    for (std::size_t j = 0; j < n; ++j) {
      out.scans[j].deviation = dev[j];
      out.scans[j].outlier = outlier[j];
      out.scans[j].used = used[j];
    }
  }
  for (const bool u : used) out.scans_used += u ? 1 : 0;
  if (out.scans_used < static_cast<int>(n)) {
    // The mean lies on the energies of the first scan used, where every
    // scan used has data; the points removed from them are removed again.
    std::vector<ScanPoints> kept;
    std::vector<std::size_t> which;
    for (std::size_t j = 0; j < n; ++j)
      if (used[j]) kept.push_back(raw_points[j]), which.push_back(j);
    grid = on_common_energies(kept);
    for (std::size_t u = 0; u < which.size(); ++u) {
      const ScanRecord& r = out.scans[which[u]];
      remove_from_grid(raw_points[which[u]], r.removed, u, grid);
      if (r.deglitched)
        for (const std::size_t i : nearest_points(grid.energy, r.glitches)) grid.mu[u][i] = std::nan("");
    }
    used.assign(which.size(), true);
    out.points_dropped = grid.dropped;
  }
  std::vector<double> energy, mu;
  mean_of_scans(grid, used, energy, mu);

  // The mean through the one-file preparation, as a scan of its own.
  Scan mean;
  mean.columns = 2;
  mean.labels = {"energy", "mu"};
  mean.units = {"", ""};
  mean.title = first.prepared.spectrum.title;
  for (std::size_t i = 0; i < energy.size(); ++i) {
    mean.values.push_back(energy[i]);
    mean.values.push_back(mu[i]);
    mean.lines.push_back(static_cast<int>(i) + 1);
  }
  PrepOptions o = opt_;
  o.energy = "1";
  o.mu = "2";
  o.trans.reset();
  o.fluo.reset();
  o.units = "eV";
  o.dspacing.reset();
  o.name = first.prepared.name;
  ScanResult merged = prepare_scan(&mean, first.origin, o);

  // What the merge took from its scans: the first one's source and
  // columns, the points of all.
  Prepared& p = out.prepared;
  p = std::move(merged.prepared);
  p.spectrum.title = first.prepared.spectrum.title;
  p.columns = first.prepared.columns;
  p.formula = first.prepared.formula;
  p.e0_stated = first.prepared.e0_stated;
  std::string sources;
  for (std::size_t j = 0; j < scans_.size(); ++j)
    if (out.scans[j].used) sources += (sources.empty() ? "" : ", ") + scans_[j].shown;
  p.xanes.source = "the mean of " + sources;
  p.points_read = p.points_merged = 0;
  for (const Taken& s : scans_) {
    p.points_read += s.prepared.points_read;
    p.points_merged += s.prepared.points_merged;
  }
  bool binned = p.binned;
  for (const Taken& s : scans_) binned = binned || s.prepared.binned;
  p.binned = binned;
  std::vector<std::string> summary;
  summary.push_back("Merged " + std::to_string(out.scans_used) + " of " + std::to_string(n) +
                    " scan(s) on the first used scan's energies: " + std::to_string(grid.energy.size()) +
                    " points where every scan used has data, " + std::to_string(out.points_dropped) +
                    " of its points outside dropped; mu = " + p.formula);
  if (auto name = name_line(first.prepared, first.facts)) summary.push_back(std::move(*name));  // chosen for it
  for (const std::string& line : notes_) summary.push_back(line);
  // The merge's own reading of its mean is not news; its points line is
  // said for the scans.
  summary.push_back(e0_line(p, merged.facts));
  for (std::string& line : edge_lines(p, merged.facts)) summary.push_back(std::move(line));
  std::string points = "Points: " + std::to_string(p.points_read) + " read in all scans, " +
                       std::to_string(p.points_merged) + " merged (equal energies)";
  if (binned) points += ", scans averaged into bins to keep within the programs' 1000 points";
  points += ", " + std::to_string(energy.size()) + " in the mean, " + std::to_string(p.points_written) + " written";
  summary.push_back(points);
  for (std::string& line : parfile_lines(p, merged.facts)) summary.push_back(std::move(line));
  p.summary = std::move(summary);
  scan_lines(out);
  warnings_.insert(warnings_.end(), p.warnings.begin(), p.warnings.end());
  p.warnings = warnings_;

  // The record: the mean's figures, the first scan's source and columns.
  ScanFacts facts = merged.facts;
  facts.first_line = first.facts.first_line;
  facts.last_line = first.facts.last_line;
  facts.unit = first.facts.unit;
  facts.unit_how = first.facts.unit_how;
  facts.dspacing = first.facts.dspacing;
  facts.stated = first.facts.stated;
  facts.extras = first.facts.extras;
  Provenance record = scan_provenance(p, facts, first.origin, opt_);
  add_series_options(record.options, series_);
  record.scans = provenance_scans(out.scans);
  record.scans_used = out.scans_used;
  record.points_dropped = out.points_dropped;
  record.not_repeats_merged = !not_repeats_why.empty();
  p.provenance = provenance_text(record);
  return out;
}

}  // namespace

PreparedSeries prepare_series_texts(const std::vector<SeriesFile>& files, const PrepOptions& options,
                                    const SeriesOptions& series, const std::optional<AlignedOn>& aligned_on) {
  return Series(files, options, series, aligned_on).run();
}

}  // namespace chiextract::beamline

namespace chiextract {

using detail::read_text_file;

PreparedSeries prepare_series(const std::vector<std::filesystem::path>& files,
                              const PrepOptions& options, const SeriesOptions& series) {
  std::vector<beamline::SeriesFile> texts;
  for (const std::filesystem::path& f : files) texts.push_back({f, read_text_file(f.string(), f.string())});
  return beamline::prepare_series_texts(texts, options, series);
}

}  // namespace chiextract
