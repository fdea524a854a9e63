/*
 * Holds the small helpers the readers share: the two variants and their words, and the blank
 * result that a reading starts from, NaN marking what has no value.
 */
#include "results/results_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chiextract::results {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

const char* variant_word(chiextract::Variant v) {
  return v == chiextract::Variant::normalised ? "normalised" : "difference";
}

// Falls back to difference for any other word, the empty one included.
chiextract::Variant variant_named(std::string_view word) {
  return word == "normalised" ? chiextract::Variant::normalised : chiextract::Variant::difference;
}

SpectrumResult empty_result() {
  SpectrumResult r;
  r.S = r.HR = r.HM = r.HN = r.R_peak = r.e0 = r.edge_step = r.energy_shift = kNaN;
  r.time = std::numeric_limits<double>::quiet_NaN();
  return r;
}

}  // namespace chiextract::results
