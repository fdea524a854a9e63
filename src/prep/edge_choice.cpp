#include "prep/edge_choice.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "readers/numbers.hpp"
#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

using Range = std::optional<std::array<double, 2>>;

constexpr int kStepDigits = 5;  // the step as the summary shows it

std::string eV(double v) { return fixed_text(v, 2) + " eV"; }

const char* curve_name(int terms) { return terms >= 3 ? "a quadratic" : terms == 2 ? "a line" : "a constant"; }

// The pre- or post-edge range to fit over (E - E0, eV): the one given
// (--pre, --post), else the file's owner's, else none (the rule's). A range
// given is refused when out of order, reaching outside the scan, holding
// no point, or on the wrong side of E0 (a pre-edge line through the edge, a
// post-edge curve below it).
Range edge_range(std::string_view option, const Range& given, const Range& owner, std::span<const double> energy,
                 double e0, const std::string& file) {
  if (!given) return owner;
  const auto [from, to] = *given;
  const std::string what = "Error: " + std::string(option) + " " + number_text(from) + " " + number_text(to) + ": ";
  if (!std::isfinite(from) || !std::isfinite(to) || !(from < to))
    throw Refusal(what + "the range is empty; give its start below its end, in eV relative to E0");
  const double first = energy.front() - e0, last = energy.back() - e0;
  if (from < first || to > last)
    throw Refusal(what + "the range reaches outside the scan of " + file + ", which runs from E0 - " +
                  fixed_text(-first, 2) + " to E0 + " + fixed_text(last, 2) + " eV (E0 = " + eV(e0) + ")");
  const bool pre = option == "--pre";
  if (pre ? to > 0 : from < 0)
    throw Refusal(what + (pre ? "the pre-edge range must lie below E0 (end at 0 or below)"
                              : "the post-edge range must lie above E0 (start at 0 or above)"));
  std::size_t inside = 0;
  for (const double e : energy)
    if (e - e0 >= from && e - e0 <= to) ++inside;
  if (inside == 0)
    throw Refusal(what + "the range holds no point of the scan of " + file + " (E0 = " + eV(e0) + ")");
  return given;
}

RangeEnds ends_of(OwnerProgram p) {
  return p == OwnerProgram::athena_larch ? RangeEnds::below_nearest : RangeEnds::nearest;
}

OwnerProgram other_than(OwnerProgram p) {
  return p == OwnerProgram::athena ? OwnerProgram::athena_larch : OwnerProgram::athena;
}

// The eV a post-edge range spans: from its start to its end, or to the
// data's end where they end sooner.
double span_of(const std::array<double, 2>& post, std::span<const double> energy, double e0) {
  return std::min(post[1], energy.back() - e0) - post[0];
}

bool agrees(double step, double stored) { return std::fabs(step / stored - 1) <= kStoredStepAgreement; }

// The curves over the ranges chosen, the owner's taken as `program` takes
// them, with the terms it fits for those asked.
struct Fit {
  EdgeStep edge;
  int terms = kPostTerms;
};

Fit fit_as(OwnerProgram program, std::span<const double> energy, std::span<const double> mu, double e0,
           const PrepOptions& opt, const Range& pre, const Range& post, int terms) {
  const auto stated = [&](const Range& r, bool given) -> std::optional<StatedRange> {
    if (!r) return std::nullopt;
    return StatedRange{*r, given ? RangeEnds::stepping : ends_of(program)};
  };
  const bool owners_curve = post && !opt.post_edge && !opt.nnorm;
  if (owners_curve && program == OwnerProgram::athena && terms == 3 && span_of(*post, energy, e0) < kAthenaQuadraticRange)
    terms = 2;
  return {edge_step(energy, mu, e0, stated(pre, opt.pre_edge.has_value()), stated(post, opt.post_edge.has_value()),
                    terms),
          terms};
}

// The fits of the owner's program, or of the other where only those give
// back the step the owner's program found (the group was last normalised
// by it); the lines that say so.
Fit owners_fit(std::span<const double> energy, std::span<const double> mu, double e0, const PrepOptions& opt,
               const OwnerChoices& owner, const Range& pre, const Range& post, EdgeChoice& c) {
  Fit fit = fit_as(owner.program, energy, mu, e0, opt, pre, post, c.post_terms);
  const bool owned = (pre && !opt.pre_edge) || (post && !opt.post_edge);
  if (!owned) return fit;
  c.program = owner.program;
  if (owner.found_step && !agrees(fit.edge.step, *owner.found_step)) {
    const OwnerProgram other = other_than(owner.program);
    Fit theirs = fit_as(other, energy, mu, e0, opt, pre, post, c.post_terms);
    if (agrees(theirs.edge.step, *owner.found_step)) {
      fit = std::move(theirs);
      c.program = other;
      c.program_from = Chosen::found;
      c.lines.push_back("Range ends taken as " + std::string(program_name(other)) + " takes them: the step " +
                        owner.where + " stores, " + general_text(*owner.found_step, kStepDigits) +
                        ", comes back from those fits alone (the project names " + program_name(owner.program) +
                        "'s)");
    }
  }
  if (fit.terms != c.post_terms)
    c.lines.push_back("Post-edge curve: a line, as Athena fits the quadratic asked for over a post-edge range "
                      "shorter than " + fixed_text(kAthenaQuadraticRange, 0) + " eV (this one spans " +
                      fixed_text(span_of(*post, energy, e0), 2) + " eV)");
  return fit;
}

// mu normalised already (is_nor) of a scan holding nothing below E0: taken
// as it is, its pre-edge line 0 (the owner subtracted it); its step, 1, is
// the owner's fixed one.
void take_as_normalised(EdgeChoice& c) {
  EdgeStep& e = c.edge;
  e.pre_at_e0 = e.pre_slope = 0;
  e.pre_points = 0;
  e.step = c.fitted_step = e.post[0];
  c.as_normalised = true;
  c.lines.push_back("mu taken as it is, normalised already (is_nor): no pre-edge line, the scan holding nothing "
                    "below E0");
}

Chosen chosen_of(bool given, bool owned) { return given ? Chosen::given : owned ? Chosen::project : Chosen::found; }

// The line saying whose the edge ranges are, where they are not the rule's.
std::string ranges_line(const PrepOptions& opt, const OwnerChoices& owner) {
  const auto whose = [&](const char* which, bool given, bool owned, const char* option, const char* keys) {
    if (given) return std::string(which) + " as " + option + " gives";
    if (owned) return std::string(which) + " as chosen in " + owner.where + " (" + keys + ")";
    return std::string();
  };
  if (!opt.pre_edge && !opt.post_edge && (owner.pre_edge || owner.post_edge))
    return std::string("Pre-edge and post-edge ranges: ") + (owner.pre_edge ? "the pre-edge" : "") +
           (owner.pre_edge && owner.post_edge ? " and " : "") + (owner.post_edge ? "the post-edge" : "") +
           " as chosen in " + owner.where + " (bkg_pre1/2, bkg_nor1/2), relative to E0";
  const std::string pre = whose("the pre-edge", opt.pre_edge.has_value(), owner.pre_edge.has_value(), "--pre", "bkg_pre1/2");
  const std::string post =
      whose("the post-edge", opt.post_edge.has_value(), owner.post_edge.has_value(), "--post", "bkg_nor1/2");
  if (pre.empty() && post.empty()) return {};
  return "Pre-edge and post-edge ranges: " + pre + (!pre.empty() && !post.empty() ? " and " : "") + post +
         ", relative to E0";
}

// The post-edge curve's terms: --nnorm, else the owner's (the nearest of 1
// to 3), else the rule's.
int post_terms_of(const PrepOptions& opt, const OwnerChoices& owner, EdgeChoice& c) {
  if (opt.nnorm) {
    if (*opt.nnorm < 1 || *opt.nnorm > kMaxPostTerms)
      throw Refusal("Error: --nnorm " + std::to_string(*opt.nnorm) +
                    ": the post-edge curve has 1 (a constant), 2 (a line) or 3 terms (a quadratic)");
    c.terms = Chosen::given;
    c.lines.push_back("Post-edge curve: " + std::string(curve_name(*opt.nnorm)) + " (" +
                      std::to_string(*opt.nnorm) + std::string(*opt.nnorm == 1 ? " term" : " terms") + "), as --nnorm gives");
    return *opt.nnorm;
  }
  if (!owner.post_terms) return kPostTerms;
  const double stated = *owner.post_terms;
  const int terms = std::isfinite(stated) ? static_cast<int>(std::clamp(std::round(stated), 1.0, 3.0)) : kPostTerms;
  c.terms = Chosen::project;
  std::string line = "Post-edge curve: " + std::string(curve_name(terms)) + " (" + std::to_string(terms) +
                     std::string(terms == 1 ? " term" : " terms") + "), as chosen in " + owner.where + " (bkg_nnorm " + number_text(stated);
  if (stated != terms) {
    line += ", taken as " + std::to_string(terms);
    c.warnings.push_back(owner.where + ": bkg_nnorm " + number_text(stated) +
                         " is no number of terms of a post-edge curve (1, 2 or 3): taken as " + std::to_string(terms));
  }
  c.lines.push_back(line + ")");
  return terms;
}

}  // namespace

const char* chosen_name(Chosen c) {
  switch (c) {
    case Chosen::project: return "project";
    case Chosen::given: return "given";
    case Chosen::found: break;
  }
  return "found";
}

const char* program_name(OwnerProgram p) { return p == OwnerProgram::athena_larch ? "Athena with Larch" : "Athena"; }

EdgeChoice choose_edge(std::span<const double> energy, std::span<const double> mu, double e0,
                       const PrepOptions& opt, const OwnerChoices& owner, const std::string& file) {
  EdgeChoice c;
  const Range pre = edge_range("--pre", opt.pre_edge, owner.pre_edge, energy, e0, file);
  const Range post = edge_range("--post", opt.post_edge, owner.post_edge, energy, e0, file);
  c.pre = chosen_of(opt.pre_edge.has_value(), owner.pre_edge.has_value());
  c.post = chosen_of(opt.post_edge.has_value(), owner.post_edge.has_value());
  if (std::string line = ranges_line(opt, owner); !line.empty()) c.lines.push_back(std::move(line));
  c.post_terms = post_terms_of(opt, owner, c);
  Fit fit = owners_fit(energy, mu, e0, opt, owner, pre, post, c);
  c.edge = std::move(fit.edge);
  c.post_terms = fit.terms;
  c.fitted_step = c.edge.step;
  if (owner.normalised && e0 < energy.front()) take_as_normalised(c);
  if (owner.step) {
    const double fixed = *owner.step;
    if (std::isfinite(fixed) && fixed > 0) {
      c.edge.step = fixed;
      c.step = Chosen::project;
      c.lines.push_back("Edge step fixed at " + general_text(fixed, kStepDigits) + ", as chosen in " + owner.where +
                        " (" + owner.step_keys + "); the curves give " + general_text(c.fitted_step, kStepDigits));
    } else {
      c.warnings.push_back(owner.where + " fixes its edge step at " + number_text(fixed) + " (" + owner.step_keys +
                           "), which is no step: the step found from the curves is used");
    }
  }
  if (owner.flatten) {
    c.flatten = *owner.flatten;
    c.flattening = Chosen::project;
    if (!c.flatten) c.lines.push_back("XANES not flattened, as chosen in " + owner.where + " (bkg_flatten 0)");
  }
  return c;
}

}  // namespace chiextract::beamline
