/*
 * Turns the columns named by a recipe into one mu per row, with the formula as text and notes on
 * reversed signs. For intensities, the signs are settled first over the whole block and the
 * formula is built from the resulting names; only then are rows computed, so a refusal can quote
 * the finished formula. Whatever the kind, the values end in one common test for being finite. The
 * error messages index energy and block.lines by row, so both need an entry for each row.
 */
#include "prep/mu_formula.hpp"

#include <cmath>

#include "readers/numbers.hpp"
#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;

namespace {

[[noreturn]] void refuse(std::string_view file, const std::string& detail) {
  throw Refusal("Error: file " + std::string(file) + ": " + detail);
}

// An empty block gives false, so no sign is reversed for it. The comparison is negated so that a
// NaN, like a zero, also makes the answer false.
bool negative_throughout(const Scan& block, int column) {
  if (block.rows() == 0) return false;
  for (int r = 0; r < block.rows(); ++r)
    if (!(block.at(r, column) < 0.0)) return false;
  return true;
}

std::string energy_at(double e) { return fixed_text(e, 4) + " eV"; }

}  // namespace

FormedMu form_mu(const Scan& block, const MuRecipe& recipe, std::span<const double> energy,
                 std::string_view file) {
  FormedMu out;
  const int rows = block.rows();
  out.mu.resize(static_cast<std::size_t>(rows));

  // Intensities: the sign of a column negative throughout is reversed.
  auto intensity = [&](int column, std::string& name) {
    name = column_name(block, column);
    if (negative_throughout(block, column)) {
      out.notes.push_back("column " + std::to_string(column + 1) + " (" + shown(name) +
                          ") is negative throughout, as from a current amplifier of negative "
                          "polarity: its sign is reversed");
      name = "(-" + name + ")";
      return -1.0;
    }
    return 1.0;
  };
  // The test is on the value after its sign: with sign -1, a reading of -2.5 passes as 2.5. NaN
  // fails v > 0.0 and is refused too.
  auto positive = [&](int column, double sign, int row, const std::string& needs) {
    const double v = sign * block.at(row, column);
    if (v > 0.0) return v;
    refuse(file, "column " + std::to_string(column + 1) + " (" +
                     shown(column_name(block, column)) + ") is " + number_text(v) + " at " +
                     energy_at(energy[static_cast<std::size_t>(row)]) + " (line " +
                     std::to_string(block.lines[static_cast<std::size_t>(row)]) + "); " + needs +
                     " needs it above zero");
  };

  switch (recipe.kind) {
    case MuKind::column: {
      out.formula = column_name(block, recipe.mu);
      for (int r = 0; r < rows; ++r) out.mu[static_cast<std::size_t>(r)] = block.at(r, recipe.mu);
      break;
    }
    case MuKind::transmission: {
      std::string n0, n1;
      const double s0 = intensity(recipe.i0, n0);
      const double s1 = intensity(recipe.i1, n1);
      out.formula = "ln(" + n0 + "/" + n1 + ")";
      const std::string needs = "the logarithm " + out.formula;
      for (int r = 0; r < rows; ++r) {
        const double a = positive(recipe.i0, s0, r, needs);
        const double b = positive(recipe.i1, s1, r, needs);
        out.mu[static_cast<std::size_t>(r)] = std::log(a / b);
      }
      break;
    }
    case MuKind::fluorescence: {
      std::vector<double> signs;
      std::string sum;
      for (const int c : recipe.fluo) {
        std::string n;
        signs.push_back(intensity(c, n));
        sum += (sum.empty() ? "" : "+") + n;
      }
      std::string n0;
      const double s0 = intensity(recipe.i0, n0);
      out.formula = (recipe.fluo.size() > 1 ? "(" + sum + ")" : sum) + "/" + n0;
      const std::string needs = "the division " + out.formula;
      for (int r = 0; r < rows; ++r) {
        double f = 0;
        // signs[k] belongs to recipe.fluo[k], both running in the same order. The sum itself may
        // be zero or negative; only the divisor must lie above zero.
        for (std::size_t k = 0; k < recipe.fluo.size(); ++k) f += signs[k] * block.at(r, recipe.fluo[k]);
        out.mu[static_cast<std::size_t>(r)] = f / positive(recipe.i0, s0, r, needs);
      }
      break;
    }
  }
  // For a ready column this is the sole check of its values; for fluorescence it also catches a
  // NaN in the sum.
  for (int r = 0; r < rows; ++r) {
    if (std::isfinite(out.mu[static_cast<std::size_t>(r)])) continue;
    refuse(file, "mu = " + out.formula + " is not finite at " +
                     energy_at(energy[static_cast<std::size_t>(r)]) + " (line " +
                     std::to_string(block.lines[static_cast<std::size_t>(r)]) + ")");
  }
  return out;
}

}  // namespace chiextract::beamline
