/*
 * Two ways to form chi, each widening the float absorption to double before subtracting; other
 * files reach them through the two constants' function pointers.
 */
#include "driver/chi_formula.hpp"

namespace chiextract::detail {

namespace {

double difference(float absorption, double background) {
  return double(absorption) - background;
}

double normalised(float absorption, double background) {
  return (double(absorption) - background) / background;
}

}  // namespace

const ChiFormula kChiDifference{"chiextract", difference, false};
const ChiFormula kChiNormalised{"chiextract_norm", normalised, true};

}  // namespace chiextract::detail
