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

EdgeChoice choose_edge(std::span<const double> energy, std::span<const double> mu, double e0,
                       const PrepOptions& opt, const OwnerChoices& owner, const std::string& file) {
  EdgeChoice c;
  const Range pre = edge_range("--pre", opt.pre_edge, owner.pre_edge, energy, e0, file);
  const Range post = edge_range("--post", opt.post_edge, owner.post_edge, energy, e0, file);
  c.pre = chosen_of(opt.pre_edge.has_value(), owner.pre_edge.has_value());
  c.post = chosen_of(opt.post_edge.has_value(), owner.post_edge.has_value());
  if (std::string line = ranges_line(opt, owner); !line.empty()) c.lines.push_back(std::move(line));
  c.post_terms = post_terms_of(opt, owner, c);
  c.edge = edge_step(energy, mu, e0, pre, post, c.post_terms);
  c.fitted_step = c.edge.step;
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
