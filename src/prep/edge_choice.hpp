#pragma once
// The normalisation of one scan as it is chosen: each of the pre-edge
// range, the post-edge range, the post-edge polynomial's terms, the step
// and the flattening from the options given, else from what the file's
// owner chose (an Athena group's bkg_* values), else by the rule; with the
// lines that say whose each one is.
#include <optional>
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

const char* program_name(OwnerProgram p);  // "Athena", "Athena with Larch"

// Athena fits a line where it is asked for a quadratic over a post-edge
// range shorter than this (eV, from the range's start to its end or the
// data's end): of the real projects' groups whose stored curves give their
// stored steps, every quadratic asked for over less than 85 eV is stored
// as a line, every one over 110 eV or more as a quadratic. Fits made with
// Larch keep the quadratic.
inline constexpr double kAthenaQuadraticRange = 100;

// Two steps agree to the digits a project stores them with (Athena keeps
// four significant digits at least).
inline constexpr double kStoredStepAgreement = 1e-3;

struct EdgeChoice {
  EdgeStep edge;        // the fits; edge.step the step used (a fixed one, or the curves' difference)
  double fitted_step = 0;  // the post-edge curve minus the pre-edge line at E0
  int post_terms = kPostTerms;  // the terms fitted (the curve has fewer where its range holds few points)
  bool flatten = true;
  Chosen pre = Chosen::found, post = Chosen::found, terms = Chosen::found, step = Chosen::found,
         flattening = Chosen::found;
  // The program whose way the owner's ranges were taken (where one was),
  // as the file names it (project) or as the step it stores shows (found).
  std::optional<OwnerProgram> program;
  Chosen program_from = Chosen::project;
  bool as_normalised = false;  // mu taken as it is (is_nor, nothing below E0): no pre-edge line, step 1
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
// The owner's ranges are fitted as the owner's program fits them (its
// range ends; a quadratic over a short post-edge range as a line where
// Athena fits it), that of the file's header unless the step the owner's
// program found comes back only from the other's fits. mu normalised
// already (is_nor) is taken as it is where the scan holds nothing below E0.
EdgeChoice choose_edge(std::span<const double> energy, std::span<const double> mu, double e0,
                       const PrepOptions& options, const OwnerChoices& owner, const std::string& file);

}  // namespace chiextract::beamline
