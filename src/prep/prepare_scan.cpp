// The preparation of one scan already read: its columns taken, mu formed,
// then the numeric steps of one scan (merging equal energies, E0, the edge
// step, normalisation, binning) and the PARFILE values chosen and checked.
#include "prep/prepare_scan.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "prep/edge_choice.hpp"
#include "prep/edge_clarity.hpp"
#include "readers/text/header_info.hpp"
#include "prep/mu_formula.hpp"
#include "readers/numbers.hpp"
#include "prep/columns.hpp"
#include "prep/name.hpp"
#include "prep/parfile_choice.hpp"
#include "prep/text.hpp"
#include "prep/reference.hpp"
#include "prep/spectrum_checks.hpp"
#include "prep/steps.hpp"
#include "prep/xanes.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {


std::string eV(double v) { return fixed_text(v, 2) + " eV"; }

// Five significant digits, for figures like the edge step.
std::string significant(double v) { return general_text(v, 5); }

class Preparation {
 public:
  Preparation(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options, ScanUse use,
              const RefCalibration* calibration)
      : block_(scan), origin_(origin), source_(origin.path), file_(origin.path.string()), opt_(options),
        use_(use), calibration_(calibration) {}

  ScanResult run();

 private:
  [[noreturn]] void refuse(const std::string& detail) const {
    throw Refusal("Error: file " + file_ + ": " + detail);
  }
  void warn(std::string line) { out_.warnings.push_back("Warning: " + std::move(line)); }
  const Scan& take_scan();
  void calibrate();
  void choose_e0(const Scan& b);
  void check_e0();
  void check_given_e0();
  void choose_edge_fits(const Scan& b);
  std::string few_points(std::size_t n) const;
  std::optional<std::string> why_no_exafs(std::size_t above) const;
  bool check_rise(const std::optional<std::string>& no_exafs);
  void check_edge_clarity();
  void keep_xanes();
  void normalise(bool rises);
  void write_points();
  std::optional<std::string> choose_parameters(const Scan& b);
  ScanResult xanes_only(const std::string& why);

  const Scan* block_;
  const ScanOrigin& origin_;
  std::filesystem::path source_;
  std::string file_;  // as messages name it
  const PrepOptions& opt_;
  ScanUse use_;
  const RefCalibration* calibration_;
  Prepared out_;
  ScanFacts facts_;
  std::vector<double> energy_, mu_;
};

// The energies shifted so that the reference foil's edge lands where the
// calibration puts it.
void Preparation::calibrate() {
  const RefCalibration& c = *calibration_;
  const ReferenceEdge edge = reference_edge(*block_, opt_, file_, c.ref, out_.warnings);
  Calibrated& done = out_.calibrated.emplace();
  done.asked = c;
  done.formula = edge.formula;
  done.reference_edge = edge.energy;
  done.edge_step = edge.clarity.step;
  done.noise = edge.clarity.noise;
  if (c.edge_at)
    done.energy_shift = reference_shift(edge.energy, *c.edge_at, c.edge_at_how, file_, opt_.force, out_.warnings);
  for (double& e : energy_) e += done.energy_shift;
}

// A spectrum whose edge step is not well above the noise of its points is
// no edge but noise, unless --force asks for it (or --raw for mu as
// measured, whatever its edge, or the file's owner normalised it).
void Preparation::check_edge_clarity() {
  const EdgeClarity k = edge_clarity(energy_, mu_, out_.e0, 1, out_.edge_step);
  if (k.clear()) return;
  const std::string what = "the edge step " + significant(out_.edge_step) + " at E0 = " + eV(out_.e0) + " is " +
                           fixed_text(k.ratio(), 1) + " times the noise of the points (" + general_text(k.noise, 4) +
                           "); an edge stands " + fixed_text(kClearEdgeFactor, 0) +
                           " times above it at least: mu = " + out_.formula + " shows noise, not an edge";
  // The owner of a group that holds mu already formed chose its
  // normalisation: said, not refused.
  const bool owned = !block_->owner.where.empty();
  if (!opt_.force && !opt_.raw && !owned)
    refuse(what + ". Check the columns (another channel?), or give --force to prepare it anyway");
  warn("file " + file_ + ": " + what +
       (opt_.force ? ". Prepared as --force asks"
        : opt_.raw ? ". Written as measured, as --raw asks"
                   : ". Prepared with the normalisation chosen in " + block_->owner.where + "; look at the data"));
}

// The scan's rows checked and taken: its columns, mu formed, calibrated on
// its reference foil when asked, equal energies merged.
const Scan& Preparation::take_scan() {
  out_.source = source_;
  const ChosenName chosen = choose_name(opt_, source_);
  out_.name = chosen.name;
  facts_.name_clash = chosen.clash;
  const std::string no_rows = "Error reading file " + file_ + ": no data rows (no line holds only numbers)";
  if (block_ == nullptr) throw Refusal(no_rows);
  const Scan& b = *block_;
  if (b.problem) throw Refusal("Error reading file " + file_ + ": " + *b.problem);
  if (b.rows() == 0) throw Refusal(no_rows);
  for (const std::string& w : origin_.warnings) warn(w);
  if (b.columns < 2)
    refuse("the data rows (lines " + std::to_string(b.lines.front()) + " to " +
           std::to_string(b.lines.back()) + ") hold one value each: an energy and mu need two columns");
  out_.points_read = b.rows();
  facts_.format_text = origin_.format_text;
  facts_.rows = b.rows();
  facts_.columns = b.columns;
  facts_.first_line = b.lines.front();
  facts_.last_line = b.lines.back();
  facts_.extras = b.extras;

  TakenColumns taken = take_columns(b, opt_, source_);
  for (std::string& w : taken.warnings) warn(std::move(w));
  out_.columns = std::move(taken.roles);
  facts_.energy_column = taken.energy_column;
  facts_.energy_label = column_name(b, taken.energy_column);
  facts_.unit = taken.unit;
  facts_.unit_how = std::move(taken.unit_how);
  facts_.dspacing = taken.dspacing;
  facts_.column_notes = std::move(taken.notes);
  energy_ = std::move(taken.energy);
  FormedMu formed = form_mu(b, taken.recipe, energy_, file_);
  out_.formula = formed.formula;
  mu_ = std::move(formed.mu);
  for (std::string& n : formed.notes) facts_.column_notes.push_back(std::move(n));
  if (calibration_ != nullptr) calibrate();

  out_.points_merged = sort_and_merge(energy_, mu_);
  facts_.stated = b.edge;
  if (facts_.stated) out_.e0_stated = facts_.stated->energy;
  return b;
}

// E0: on the reference foil's edge (--e0 ref), as --e0 gives, as the
// file's owner chose, else found from the data.
void Preparation::choose_e0(const Scan& b) {
  if (out_.calibrated && calibration_->e0_offset) {
    const Calibrated& c = *out_.calibrated;
    const double edge = c.reference_edge + c.energy_shift;
    const double e0 = edge + *calibration_->e0_offset;
    if (!(e0 > energy_.front() && e0 < energy_.back()))
      refuse("E0 at the reference foil's edge (" + eV(edge) + ") plus the offset " + fixed_text(*calibration_->e0_offset, 2) +
             " eV found on the first spectrum (--e0 ref), " + eV(e0) + ", lies outside the scan (" +
             fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) + " eV)");
    out_.e0 = e0;
    facts_.e0_how = "at the reference foil's calibrated edge, " + eV(edge) + ", plus " +
                    fixed_text(*calibration_->e0_offset, 3) + " eV, the offset found on the first spectrum (--e0 ref)";
  } else if (opt_.e0) {
    const double e0 = *opt_.e0;
    if (!std::isfinite(e0) || e0 <= energy_.front() || e0 >= energy_.back())
      throw Refusal("Error: --e0 " + number_text(e0) + " lies outside the scan of " + file_ + " (" +
                    fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) + " eV)");
    out_.e0 = e0;
    facts_.e0_how = "as --e0 gives";
    // Of scans to merge, their mean alone is judged.
    if (use_ != ScanUse::merging) check_given_e0();
  } else if (b.owner.e0 && !opt_.e0_find) {
    const double e0 = *b.owner.e0;
    // mu normalised already needs no pre-edge line: its E0 may lie below
    // the scan.
    const bool below_normalised = b.owner.normalised && e0 < energy_.front() && std::isfinite(e0);
    if (below_normalised)
      warn("file " + file_ + ": the E0 chosen in " + b.owner.where + ", " + eV(e0) + ", lies " +
           fixed_text(energy_.front() - e0, 2) + " eV below its first point (" + eV(energy_.front()) +
           "): its mu, normalised already (is_nor), is taken as it is, with a step of 1 and no pre-edge line; the "
           "edge itself is not in the data, so neither E0 nor the normalisation can be checked against them");
    else if (!(e0 >= energy_.front() && e0 < energy_.back()))
      refuse("the E0 chosen in " + b.owner.where + ", " + eV(e0) + ", lies outside its energies (" +
             fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) +
             " eV); give --e0 find to find it from the data, or --e0 EV");
    out_.e0 = e0;
    facts_.e0_how = "as chosen in " + b.owner.where + " (--e0 find finds it from the data instead)";
    facts_.e0_owner = true;
  } else {
    const auto i = find_e0(energy_, mu_);
    if (!i)
      refuse("no rise in the data, so no edge to find: mu = " + out_.formula + " does not increase "
             "anywhere inside the scan (" + fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) +
             " eV); check the columns, or give --e0");
    out_.e0 = energy_[*i];
    out_.e0_found = out_.e0;
    facts_.e0_how = "found at the largest derivative of mu, after a light smoothing";
  }
}

// An E0 far from the edge the file states, or outside the energies of
// absorption edges, is warned of.
void Preparation::check_e0() {
  const double e0 = out_.e0;
  const std::optional<StatedEdge>& stated = facts_.stated;
  if (stated && !facts_.e0_owner) {
    const double apart = std::fabs(e0 - stated->energy);
    if (apart > kStatedTolerance)
      warn("E0 = " + eV(e0) + " and the edge energy the file states, " + eV(stated->energy) +
           ", differ by " + fixed_text(apart, 1) + " eV: more than chemical shifts of an edge (about 20 eV). "
           "A glitch may have been taken for the edge, or it is another edge: look at the data, and "
           "give --e0 if needed");
  }
  if (!(e0 >= kLowestEdge && e0 <= kHighestEdge))
    warn("E0 = " + eV(e0) + " lies outside the energies of X-ray absorption edges (about 100 eV to "
         "150 keV): check the energy column and its units (--units)");
}

// A --e0 more than kGivenE0Tolerance from the data's own edge (the
// largest derivative) is most often a tabulated edge given for a compound
// whose edge is shifted: X1 and the edge's fits, counted from it, then
// start in the edge's rise or before it.
void Preparation::check_given_e0() {
  const auto i = find_e0(energy_, mu_);
  if (!i) return;
  const double edge = energy_[*i];
  const double apart = out_.e0 - edge;
  if (std::fabs(apart) > kGivenE0Tolerance)
    warn("file " + file_ + ": --e0 " + eV(out_.e0) + " lies " + fixed_text(std::fabs(apart), 2) + " eV " +
         (apart < 0 ? "below" : "above") + " the data's own edge, the largest derivative of mu at " + eV(edge) +
         ": X1 and the edge's fits are counted from the E0 given. Look at the data (a tabulated edge given "
         "for a compound whose edge is shifted? a pre-edge peak or a glitch taken for the edge?); without --e0 "
         "the data's edge is taken");
}

// The edge's fits (pre-edge line, post-edge curve, their terms, the step,
// flattening): as the options give, as the file's owner chose, else the
// rule's; a pre-edge line of too few points is refused (said with --raw).
void Preparation::choose_edge_fits(const Scan& b) {
  const double e0 = out_.e0;
  EdgeChoice choice_of_edge = choose_edge(energy_, mu_, e0, opt_, b.owner, file_);
  for (std::string& w : choice_of_edge.warnings) warn(std::move(w));
  facts_.edge = choice_of_edge.edge;
  const EdgeStep& edge = facts_.edge;
  facts_.edge_notes = std::move(choice_of_edge.lines);
  ProvenanceNormalisation& norm = facts_.normalisation;
  norm.nnorm = choice_of_edge.post_terms;
  norm.flatten = choice_of_edge.flatten;
  norm.fitted_step = choice_of_edge.fitted_step;
  norm.from = {chosen_name(opt_.e0 ? Chosen::given : facts_.e0_owner ? Chosen::project : Chosen::found),
               chosen_name(choice_of_edge.pre),   chosen_name(choice_of_edge.post),
               chosen_name(choice_of_edge.terms), chosen_name(choice_of_edge.step),
               chosen_name(choice_of_edge.flattening), chosen_name(choice_of_edge.program_from)};
  if (choice_of_edge.program) norm.program = program_name(*choice_of_edge.program);
  if (const auto few = choice_of_edge.as_normalised ? std::nullopt : too_few_pre_edge_points(edge, energy_, e0)) {
    // What was warned of so far most often says why (the units). --raw
    // writes mu as measured whatever its edge step: said, not refused.
    std::string text = *few;
    if (opt_.raw && use_ == ScanUse::spectrum) {
      warn("file " + file_ + ": " + text + "; mu is written as measured (--raw)");
    } else {
      for (const std::string& w : out_.warnings) text += "; the preparation warned: " + w.substr(w.find(' ') + 1);
      refuse(text);
    }
  }
  out_.pre_edge = {edge.pre_from, edge.pre_to};
  out_.post_edge = {edge.post_from, edge.post_to};
  out_.edge_step = edge.step;
}

std::string Preparation::few_points(std::size_t n) const {
  return "only " + std::to_string(n) + " points lie above E0 + 30 eV (E0 = " + eV(out_.e0) + ", the data end at " +
         eV(energy_.back()) + "): the EXAFS analysis needs at least " + std::to_string(kMinPointsAbove);
}

// Why a spectrum of `above` points past E0 + 30 eV has its XANES alone:
// fewer points above the edge than the analysis needs, or ending before
// its EXAFS; none when it has an EXAFS part.
std::optional<std::string> Preparation::why_no_exafs(std::size_t above) const {
  const double reach = energy_.back() - out_.e0;
  if (above < static_cast<std::size_t>(kMinPointsAbove)) return few_points(above);
  if (reach < kExafsReach)
    return "the data end at E0 + " + fixed_text(reach, 1) + " eV (E0 = " + eV(out_.e0) + "), less than " +
           fixed_text(kExafsReach, 0) + " eV past E0: a XANES scan, with no EXAFS worth reducing";
  return std::nullopt;
}

// Whether mu rises across the edge; one that does not is refused, unless
// --raw writes it as measured (said).
bool Preparation::check_rise(const std::optional<std::string>& no_exafs) {
  const EdgeStep& edge = facts_.edge;
  const double e0 = out_.e0;
  const bool rises = edge.step > 0 && std::isfinite(edge.step);
  const bool raw_only = opt_.raw && use_ == ScanUse::spectrum && !no_exafs;
  if (!rises && !raw_only)
    refuse("the edge step at E0 = " + eV(e0) + " is " + number_text(edge.step) +
           " (post-edge curve minus pre-edge line): zero or below, mu does not rise across the edge; " +
           (facts_.normalisation.from.pre_edge == "project" || facts_.normalisation.from.post_edge == "project"
                ? "the curves are fitted over the ranges chosen in " + block_->owner.where +
                      ": give --pre E1 E2 and --post E1 E2 to fit them over others, or --e0"
                : std::string("check the columns, or give --e0")) +
           (opt_.raw && no_exafs ? " (" + *no_exafs + ", so --raw writes no spectrum)" : ""));
  if (!rises)
    warn("file " + file_ + ": the edge step at E0 = " + eV(e0) + " is " + number_text(edge.step) +
         " (post-edge curve minus pre-edge line): zero or below, mu does not rise across the edge; mu is written "
         "as measured (--raw), but no " + out_.name + ".nor (no XANES normalises by such a step)");
  return rises;
}

// The XANES, normalised and flattened; a post-edge range inside the
// near-edge structure is the data's doing only where they end early (an
// owner may start it there by choice): said.
void Preparation::keep_xanes() {
  const EdgeStep& edge = facts_.edge;
  const double reach = energy_.back() - out_.e0;
  out_.xanes = xanes(energy_, mu_, out_.e0, edge, facts_.normalisation.flatten);
  out_.xanes.source = source_.filename().string();
  if (edge.post_from < kPostEdgeStart && reach < kExafsReach)
    warn("file " + file_ + ": the post-edge curve is fitted over " + fixed_text(edge.post_from, 1) + " to " +
         fixed_text(edge.post_to, 1) + " eV above E0, inside the near-edge structure (the data end at E0 + " +
         fixed_text(reach, 1) + " eV): the edge step " + significant(edge.step) +
         " and the normalisation are rough; a scan to E0 + " + fixed_text(kExafsReach, 0) +
         " eV or beyond normalises reliably");
}

// mu normalised, or as measured: a scan to merge (the scans are compared
// and averaged before the merged spectrum is normalised), or with --raw
// (an edge step the search is not tuned to is warned of).
void Preparation::normalise(bool rises) {
  const EdgeStep& edge = facts_.edge;
  out_.normalized = !opt_.raw && use_ == ScanUse::spectrum;
  if (use_ == ScanUse::merging) return;
  if (!opt_.raw) {
    normalize(energy_, mu_, out_.e0, edge);
  } else if (rises && (edge.step < kRawStepLow || edge.step > kRawStepHigh)) {
    warn("the edge step " + significant(edge.step) +
         " lies outside 0.05 to 20: the programs' smoothing search is tuned to absorption of "
         "order 1 and may not settle; leave out --raw to write mu normalised");
  }
}

// The spectrum: E - E0, at most 1000 points, as 32-bit values strictly
// ascending (points of one 32-bit abscissa averaged).
void Preparation::write_points() {
  const double e0 = out_.e0;
  Spectrum& sp = out_.spectrum;
  std::vector<double> x(energy_.size());
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = energy_[i] - e0;
  facts_.before_binning = x.size();
  const Binning& binning = facts_.binning = bin_points(x, mu_, kMaxPoints);
  out_.binned = binning.binned;
  sp.x.reserve(x.size());
  sp.mu.reserve(x.size());
  for (std::size_t i = 0; i < x.size();) {
    const float xf = static_cast<float>(x[i]);
    double sum = 0;
    std::size_t j = i;
    for (; j < x.size() && static_cast<float>(x[j]) == xf; ++j) sum += mu_[j];
    const float muf = static_cast<float>(sum / static_cast<double>(j - i));
    if (!std::isfinite(xf) || !std::isfinite(muf))
      refuse("the point at " + eV(x[i] + e0) +
             " does not fit a 32-bit real (E - E0 " + number_text(x[i]) + ", mu " +
             number_text(sum / static_cast<double>(j - i)) + ")");
    sp.x.push_back(xf == 0.0f ? 0.0f : xf);  // no -0
    sp.mu.push_back(muf);
    i = j;
  }
  if (sp.x.size() > static_cast<std::size_t>(kMaxPoints))
    refuse("the scan spans " + fixed_text(energy_.back() - energy_.front(), 0) +
           " eV with points too far apart to fit 1000 bins");
  out_.points_written = static_cast<int>(sp.x.size());
}

// The spectrum's name and its PARFILE values: chosen from its points, the
// range its file's owner chose in their place, the options given over
// them, checked. Why it has no EXAFS part when the range chosen is too
// narrow for one.
std::optional<std::string> Preparation::choose_parameters(const Scan& b) {
  Spectrum& sp = out_.spectrum;
  sp.source = out_.name + ".dat";
  const std::vector<double> xs(sp.x.begin(), sp.x.end());
  ParfileChoice choice = choose_parfile(xs);
  Parameters& p = out_.parameters;
  p.FNAME = out_.name + ".dat";
  p.X1 = choice.X1;
  p.X2 = choice.X2;
  p.XX1 = choice.XX1;
  p.XX2 = choice.XX2;
  p.FLAT = choice.FLAT;
  p.KPOWER = choice.KPOWER;
  p.S = choice.S;
  facts_.range_reasons = std::move(choice.range_reasons);
  facts_.fixed_reason = std::move(choice.fixed_reason);
  if (b.owner.k_range) take_owner_range(*b.owner.k_range, choice.X2, b.owner.where, p, facts_.range_reasons);
  const double k_from = k_of_energy(std::max(0.0, static_cast<double>(p.X1)));
  const double k_to = k_of_energy(std::max(0.0, static_cast<double>(p.X2)));
  if (!(k_to - k_from >= kMinRangeK))
    return "the analysis range a PARFILE would get, X1 X2 = " + number_text(p.X1) + " " + number_text(p.X2) +
           " eV (k = " + fixed_text(k_from, 2) + " to " + fixed_text(k_to, 2) + " 1/A), is narrower than " +
           fixed_text(kMinRangeK, 0) + " 1/A: no EXAFS worth reducing";
  std::vector<std::string>& given = facts_.given;
  if (opt_.range) p.X1 = (*opt_.range)[0], p.X2 = (*opt_.range)[1], given.push_back("--range");
  if (opt_.window) p.XX1 = (*opt_.window)[0], p.XX2 = (*opt_.window)[1], given.push_back("--window");
  if (opt_.flat) p.FLAT = *opt_.flat, given.push_back("--flat");
  if (opt_.kpower) p.KPOWER = *opt_.kpower, given.push_back("--kpower");
  if (opt_.s) p.S = *opt_.s, given.push_back("--s");
  check_parfile_values(p, opt_, out_.e0, sp.x.back(), file_, out_.warnings);
  return std::nullopt;
}

ScanResult Preparation::run() {
  const Scan& b = take_scan();
  choose_e0(b);
  check_e0();
  std::size_t above = 0;
  for (const double e : energy_)
    if (e - out_.e0 > kRangeStart) ++above;
  if (above < static_cast<std::size_t>(kMinPointsAbove) && use_ == ScanUse::merging)
    // A scan to merge is judged with the others.
    refuse("only " + std::to_string(above) + " points lie above E0 + 30 eV (E0 = " + eV(out_.e0) +
           ", the data end at " + eV(energy_.back()) + "): the analysis needs at least " +
           std::to_string(kMinPointsAbove));
  choose_edge_fits(b);
  const std::optional<std::string> no_exafs = why_no_exafs(above);
  const bool rises = check_rise(no_exafs);
  if (use_ == ScanUse::spectrum && rises) check_edge_clarity();
  out_.spectrum.title = b.title.empty() ? clean_title(source_.filename().string()) : b.title;
  if (use_ == ScanUse::spectrum && rises) {
    keep_xanes();
    if (no_exafs) return xanes_only(*no_exafs);
  }
  normalise(rises);
  write_points();
  std::size_t above_written = 0;
  for (const float v : out_.spectrum.x)
    if (v > kRangeStart) ++above_written;
  if (above_written < static_cast<std::size_t>(kMinPointsAbove)) {
    if (use_ == ScanUse::merging) refuse(few_points(above_written));
    return xanes_only(few_points(above_written));
  }
  if (const auto narrow = choose_parameters(b)) return xanes_only(*narrow);
  if (out_.normalized)
    if (const auto drift = drift_warning(out_.parameters, out_.spectrum, facts_.edge)) warn("file " + file_ + ": " + *drift);
  return {std::move(out_), std::move(facts_)};
}

// A spectrum with no EXAFS part to reduce (`why`): the XANES alone,
// without the spectrum and PARFILE of the EXAFS part, said so.
ScanResult Preparation::xanes_only(const std::string& why) {
  if (out_.xanes.energy.empty())
    refuse(why + "; and with an edge step of zero or below there is no XANES to write either");
  out_.exafs_refused = why;
  warn("file " + file_ + ": no EXAFS part: " + *out_.exafs_refused + ", so no " + out_.name +
       ".dat and no PARFILE are written; " + out_.name + ".nor holds the XANES");
  out_.normalized = false;
  out_.binned = false;
  out_.points_written = 0;
  out_.spectrum.x.clear();
  out_.spectrum.mu.clear();
  out_.parameters = Parameters{};
  return {std::move(out_), std::move(facts_)};
}

}  // namespace

ScanResult prepare_scan(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options, ScanUse use,
                        const RefCalibration* calibration) {
  return Preparation(scan, origin, options, use, calibration).run();
}

PreparedRecord prepare_scan_record(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options,
                                   const RefCalibration* calibration) {
  ScanResult r = prepare_scan(scan, origin, options, ScanUse::spectrum, calibration);
  r.prepared.summary = summary_lines(r.prepared, r.facts);
  Provenance record = scan_provenance(r.prepared, r.facts, origin, options);
  return {std::move(r.prepared), std::move(record)};
}

}  // namespace chiextract::beamline
