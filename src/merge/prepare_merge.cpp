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
#include "readers/athena/choice.hpp"
#include "readers/athena/source.hpp"
#include "readers/source.hpp"
#include "merge/glitches.hpp"
#include "merge/mean.hpp"
#include "merge/checks.hpp"
#include "prep/mu_formula.hpp"
#include "readers/numbers.hpp"
#include "prep/parfile_choice.hpp"
#include "prep/prepare_scan.hpp"
#include "prep/text.hpp"
#include "prep/reference.hpp"
#include "merge/common_grid.hpp"
#include "merge/merge_record.hpp"
#include "merge/removal.hpp"
#include "merge/slices.hpp"
#include "io/sha256.hpp"
#include "merge/prepare_merge.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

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

class Merge {
 public:
  Merge(const std::vector<MergeFile>& files, const PrepOptions& options, const MergeOptions& merge,
         const std::optional<AlignedOn>& aligned_on)
      : files_(files), opt_(options), merge_(merge), aligned_on_(aligned_on) {}

  PreparedMerge run();

 private:
  // The scans on the first one's energies: as measured, and normalised.
  struct OnGrid {
    std::vector<ScanPoints> raw;
    CommonGrid grid, norm;
  };

  void read_scans();
  void read_reference(Taken& s, const Scan& scan);
  std::vector<std::string> check_same_sample() const;
  void calibrate();
  OnGrid on_first_energies() const;
  void check_overlap(const CommonGrid& grid) const;
  PreparedMerge scan_records(const CommonGrid& grid) const;
  void remove_points(OnGrid& g, PreparedMerge& out) const;
  void check_repeats(const CommonGrid& norm, double end, std::vector<std::string>& not_repeats_why);
  std::vector<bool> choose_scans(OnGrid& g, PreparedMerge& out) const;
  std::optional<std::string> edges_apart_message() const;
  std::vector<MergeScan> merge_scans() const;
  PreparedMerge single();

  const std::vector<MergeFile>& files_;
  const PrepOptions& opt_;
  const MergeOptions& merge_;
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

void Merge::read_reference(Taken& s, const Scan& scan) {
  s.e0_ref = reference_edge(scan, opt_, s.file, *merge_.ref, warnings_).energy;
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
    const Scan& scan = raw.scans[athena::numbered_group(raw, groups, i, file)];
    bool found = false;
    for (const Slice& x : slices)
      if (x.number == n) out.push_back(x), found = true;
    if (!found) out.push_back({static_cast<std::size_t>(n - 1), 0, scan.rows() - 1, n});
  }
  return out;
}

void Merge::read_scans() {
  for (const MergeFile& f : files_) {
    const std::filesystem::path& path = f.path;
    const std::string file = path.string();
    const std::string& text = f.text;
    const SourceBytes bytes{path, text};
    ScanSource raw = read_source(bytes);
    if (merge_.groups.empty()) refuse_several_groups(raw, file);
    std::vector<Slice> slices = scans_of(raw, opt_, file);
    if (!merge_.groups.empty()) slices = chosen_groups(raw, slices, merge_.groups, file);
    if (slices.empty())
      throw Refusal("Error reading file " + file + ": no data rows (no line holds only numbers)");
    if (merge_.scan > 0 && std::none_of(slices.begin(), slices.end(),
                                         [&](const Slice& x) { return x.number == merge_.scan; })) {
      if (!raw.numbered)
        throw Refusal("Error: file " + file + " holds " + std::to_string(slices.size()) +
                      " scan(s); --scan " + std::to_string(merge_.scan) + " is beyond them");
      std::string numbers;
      for (const Slice& x : slices)
        if (numbers.empty() || x.number != slices[&x - slices.data() - 1].number)
          numbers += (numbers.empty() ? "" : ", ") + std::to_string(x.number);
      throw Refusal("Error: file " + file + " holds the scans " + numbers + " (by their #S numbers); there is no scan " +
                    std::to_string(merge_.scan) + " with rows of data (--list shows them)");
    }
    const ScanOrigin origin = origin_of(raw, bytes);
    std::vector<Slice> chosen;
    for (const Slice& x : slices)
      if (merge_.scan == 0 || x.number == merge_.scan) chosen.push_back(x);
    // A scan-log file numbering its scans anew after a second file header.
    if (raw.numbered && merge_.scan > 0 && chosen.size() > 1)
      throw Refusal("Error: file " + file + " holds " + std::to_string(chosen.size()) + " scans numbered " +
                    std::to_string(merge_.scan) + " (#S lines above lines " +
                    std::to_string(raw.scans[chosen[0].block].lines.front()) + " and " +
                    std::to_string(raw.scans[chosen[1].block].lines.front()) +
                    "): --scan cannot tell them apart; cut the file where its numbering starts again");
    if (files_.size() == 1 && chosen.size() == 1 && !merge_.ref && merge_.shift == 0 &&
        merge_.remove.empty()) {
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
      if (merge_.scan > 0 && slice.number != merge_.scan) continue;
      Taken s;
      s.file = file;
      s.sha256 = origin.sha256;
      s.origin = origin;
      s.block = slice.number;
      s.word = raw.format == "Athena" ? "group" : raw.numbered ? "scan" : "block";
      s.shown = slices.size() == 1 ? file : file + " " + s.word + " " + std::to_string(slice.number);
      const Scan own = rows_of(raw.scans[slice.block], slice.first_row, slice.last_row);
      s.owner = own.owner;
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
      if (merge_.ref) read_reference(s, own);
      warnings_.insert(warnings_.end(), s.prepared.warnings.begin(), s.prepared.warnings.end());
      scans_.push_back(std::move(s));
    }
  }
}

// The shifts: on the references (each foil's own edge put on --ref-e0, or
// on the first scan's foil edge), or on the scans' own derivatives
// (--align), then --shift on every scan.
void Merge::calibrate() {
  Taken& first = scans_.front();
  if (merge_.ref) {
    if (merge_.align) notes_.push_back("--align: the reference foils decide the shifts instead");
    const double target = merge_.ref_e0 ? *merge_.ref_e0 : aligned_on_ ? aligned_on_->edge : *first.e0_ref;
    const std::string target_words = merge_.ref_e0 ? "--ref-e0 " + number_text(*merge_.ref_e0)
                                     : aligned_on_  ? aligned_on_->words
                                                    : "the first scan's reference edge, " + fixed_text(target, 2) + " eV";
    for (Taken& s : scans_) s.shift = reference_shift(*s.e0_ref, target, target_words, s.file, opt_.force, warnings_);
  } else if (merge_.align) {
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
    s.shift += merge_.shift;
    for (double& e : s.energy) e += s.shift;
  }
}

std::vector<MergeScan> Merge::merge_scans() const {
  std::vector<MergeScan> out;
  for (const Taken& s : scans_) out.push_back({s.shown, s.prepared.e0 + s.shift, s.energy.back()});
  return out;
}

// Without a calibration, scans whose edges lie apart are not repeats. An
// E0 may jump between two peaks of the derivative, so a scan whose
// derivative matches the first's within the limit keeps the edge that
// match gives it.
std::optional<std::string> Merge::edges_apart_message() const {
  if (merge_.align || merge_.ref || opt_.e0 || scans_.size() < 2) return std::nullopt;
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

// One file of one scan, nothing to calibrate or remove: the one-file
// preparation as it stands, with the record of its scan.
PreparedMerge Merge::single() {
  PreparedMerge out;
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
  if (!r.suspects.empty()) scan_lines(scans_, out);
  one.record.scans = provenance_scans(out.scans);
  one.record.scans_used = 1;
  one.record.points_dropped = 0;
  out.prepared.provenance = provenance_text(one.record);
  return out;
}

// Scans of different samples are not merged, unless --force asks: why
// they are merged anyway.
std::vector<std::string> Merge::check_same_sample() const {
  std::vector<std::string> why;
  if (const auto apart = edges_apart_message()) {
    if (!opt_.force) throw Refusal("Error: " + *apart);
    why.push_back(*apart);
  }
  return why;
}

Merge::OnGrid Merge::on_first_energies() const {
  OnGrid g;
  std::vector<ScanPoints> norm_points;
  for (const Taken& s : scans_) {
    g.raw.push_back({s.energy, s.mu});
    norm_points.push_back({s.energy, s.norm});
  }
  g.grid = on_common_energies(g.raw);
  g.norm = on_common_energies(norm_points);
  return g;
}

// The common energies must reach over the analysis range; the refusal
// names the scan that shares the least of the first scan's range.
void Merge::check_overlap(const CommonGrid& grid) const {
  const Taken& first = scans_.front();
  const double e0 = first.prepared.e0 + first.shift;
  const double from = opt_.range ? double((*opt_.range)[0]) : kRangeStart;
  std::size_t above = 0;
  for (const double e : grid.energy) above += e > e0 + from ? 1 : 0;
  const bool reaches = !grid.energy.empty() && grid.energy.front() < e0 &&
                       above >= static_cast<std::size_t>(kMinPointsAbove) &&
                       (!opt_.range || grid.energy.back() >= e0 + (*opt_.range)[1]);
  if (reaches) return;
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

// Each scan's record as read and calibrated, its suspects.
PreparedMerge Merge::scan_records(const CommonGrid& grid) const {
  PreparedMerge out;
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
  return out;
}

// The points removed by hand, then the glitches across the scans (found,
// and removed with --deglitch).
void Merge::remove_points(OnGrid& g, PreparedMerge& out) const {
  const std::size_t n = scans_.size();
  const std::vector<std::vector<double>> by_hand = points_named(g.raw, merge_.remove);
  for (std::size_t j = 0; j < n; ++j) {
    out.scans[j].removed = by_hand[j];
    remove_from_grid(g.raw[j], by_hand[j], j, g.grid);
    remove_from_grid(g.raw[j], by_hand[j], j, g.norm);
  }
  if (n < 2) return;
  const double e0 = scans_.front().prepared.e0 + scans_.front().shift;
  const auto found = glitches_across(g.norm, e0, merge_.deglitch.value_or(kGlitchFactor));
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::size_t i : found[j]) {
      out.scans[j].glitches.push_back(g.grid.energy[i]);
      if (merge_.deglitch) g.grid.mu[j][i] = g.norm.mu[j][i] = std::nan("");
    }
    out.scans[j].deglitched = merge_.deglitch.has_value() && !found[j].empty();
  }
}

// Scans that are not repeats of one measurement are refused, unless
// --force asks (then warned of, with the edges apart); the analysis
// range cut short by a scan's end (the grid's `end`) is warned of.
void Merge::check_repeats(const CommonGrid& norm, double end, std::vector<std::string>& not_repeats_why) {
  if (scans_.size() < 2) return;
  const double e0 = scans_.front().prepared.e0 + scans_.front().shift;
  const std::vector<MergeScan> named = merge_scans();
  if (const auto differ = not_repeats(named, pair_differences(norm, e0))) {
    if (!opt_.force) throw Refusal("Error: " + *differ);
    not_repeats_why.push_back(*differ);
  }
  for (const std::string& w : not_repeats_why) warnings_.push_back("Warning: " + w + ". Merged as --force asks");
  for (const std::string& w : range_cuts(named, e0, end)) warnings_.push_back("Warning: " + w);
}

// Deviations and outliers, the scans used (into their records); when some
// are left out, the mean lies on the energies of the first scan used,
// where every scan used has data, and the points removed from them are
// removed again. The scans of `g.grid` the mean takes.
std::vector<bool> Merge::choose_scans(OnGrid& g, PreparedMerge& out) const {
  const std::size_t n = scans_.size();
  std::vector<bool> used(n, true);
  if (n >= 2) {
    const double e0 = scans_.front().prepared.e0 + scans_.front().shift;
    const std::vector<double> steps(n, 1.0);  // normalised scans: the edge step is 1
    const std::vector<double> dev = deviations(g.norm, e0, steps);
    const std::vector<bool> outlier = outliers(dev);
    used = scans_used(dev, outlier, merge_.drop_outliers);
    for (std::size_t j = 0; j < n; ++j) {
      out.scans[j].deviation = dev[j];
      out.scans[j].outlier = outlier[j];
      out.scans[j].used = used[j];
    }
  }
  for (const bool u : used) out.scans_used += u ? 1 : 0;
  if (out.scans_used == static_cast<int>(n)) return used;
  std::vector<ScanPoints> kept;
  std::vector<std::size_t> which;
  for (std::size_t j = 0; j < n; ++j)
    if (used[j]) kept.push_back(g.raw[j]), which.push_back(j);
  g.grid = on_common_energies(kept);
  for (std::size_t u = 0; u < which.size(); ++u) {
    const ScanRecord& r = out.scans[which[u]];
    remove_from_grid(g.raw[which[u]], r.removed, u, g.grid);
    if (r.deglitched)
      for (const std::size_t i : nearest_points(g.grid.energy, r.glitches)) g.grid.mu[u][i] = std::nan("");
  }
  out.points_dropped = g.grid.dropped;
  return std::vector<bool>(which.size(), true);
}

PreparedMerge Merge::run() {
  if (files_.empty()) throw Refusal("Error: no file to prepare");
  read_scans();
  if (single_) return single();
  std::vector<std::string> not_repeats_why = check_same_sample();
  calibrate();
  OnGrid g = on_first_energies();
  check_overlap(g.grid);
  PreparedMerge out = scan_records(g.grid);
  remove_points(g, out);
  check_repeats(g.norm, g.grid.energy.back(), not_repeats_why);
  const std::vector<bool> used = choose_scans(g, out);
  std::vector<double> energy, mu;
  mean_of_scans(g.grid, used, energy, mu);

  const Taken& first = scans_.front();
  const OwnerChoices owner = owners_of_mean(scans_, out.scans, notes_);
  ScanResult mean = prepare_mean(energy, mu, first, owner, opt_);
  Prepared& p = out.prepared;
  p = std::move(mean.prepared);
  take_from_scans(scans_, out.scans, p);
  p.summary = merge_summary(out, mean.facts, first, scans_.size(), g.grid.energy.size(), energy.size(), notes_);
  scan_lines(scans_, out);
  warnings_.insert(warnings_.end(), p.warnings.begin(), p.warnings.end());
  p.warnings = warnings_;
  p.provenance = merge_provenance(out, mean.facts, first, opt_, merge_, !not_repeats_why.empty());
  return out;
}

}  // namespace

PreparedMerge prepare_merge_texts(const std::vector<MergeFile>& files, const PrepOptions& options,
                                    const MergeOptions& merge, const std::optional<AlignedOn>& aligned_on) {
  return Merge(files, options, merge, aligned_on).run();
}

}  // namespace chiextract::beamline

namespace chiextract {

using detail::read_text_file;

PreparedMerge prepare_merge(const std::vector<std::filesystem::path>& files,
                              const PrepOptions& options, const MergeOptions& merge) {
  std::vector<beamline::MergeFile> texts;
  for (const std::filesystem::path& f : files) texts.push_back({f, read_text_file(f.string(), f.string())});
  return beamline::prepare_merge_texts(texts, options, merge);
}

}  // namespace chiextract
