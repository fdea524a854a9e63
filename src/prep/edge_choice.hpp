#pragma once
// The normalisation of one scan as it is chosen: each of the pre-edge
// range, the post-edge range, the post-edge polynomial's terms, the step
// and the flattening from the options given, else from what the file's
// owner chose (an Athena group's bkg_* values), else by the rule; with the
// lines that say whose each one is.
#include <span>
#include <string>
#include <vector>

#include "prep/edge.hpp"
#include "readers/scan.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::beamline {

// Where a figure of the normalisation came from, as the record names it.
enum class Chosen { found, project, given };  // prep's rule (or the data), the file's owner, an option

const char* chosen_name(Chosen c);  // "found", "project", "given"

struct EdgeChoice {
  EdgeStep edge;        // the fits; edge.step the step used (a fixed one, or the curves' difference)
  double fitted_step = 0;  // the post-edge curve minus the pre-edge line at E0
  int post_terms = kPostTerms;  // the terms asked for (the curve has fewer where its range holds few points)
  bool flatten = true;
  Chosen pre = Chosen::found, post = Chosen::found, terms = Chosen::found, step = Chosen::found,
         flattening = Chosen::found;
  std::vector<std::string> lines;     // for the summary: whose choices they are, where not the rule's
  std::vector<std::string> warnings;  // an owner's value that could not be taken ("Warning: " to add)
};

// The edge fits of energy and mu (ascending, distinct) about e0 as
// `options` (--pre, --post, --nnorm), else `owner`, else the rule choose
// them. A range given is refused (Refusal naming `file`) when out of order,
// reaching outside the scan, holding no point, or on the wrong side of E0;
// --nnorm outside 1 to 3 likewise. An owner's number of terms outside 1 to
// 3 is taken as the nearest of them, and a fixed step that is not a
// positive number is passed over for the one found, each with a warning.
EdgeChoice choose_edge(std::span<const double> energy, std::span<const double> mu, double e0,
                       const PrepOptions& options, const OwnerChoices& owner, const std::string& file);

}  // namespace chiextract::beamline
