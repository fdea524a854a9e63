#pragma once
// The components of a series of spectra: how many species it holds
// (principal components), which standards can be among them (target
// test) and how much of each standard every spectrum holds (linear
// combinations). Plain numerics on matrices of spectra already on one
// grid (one row a spectrum, one column a point), no state, no I/O; Eigen
// does the decompositions and the least squares.
//
// Takes: the spectra as a Matrix (row-major doubles), the standards as
// another on the same points. Gives: Pca, TargetFit and LcfFit.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace chiextract::components {

inline constexpr std::size_t kFewestPoints = 10;  // a range of fewer points is refused
// The F-test's level: a component whose eigenvalue has a significance
// level below it is judged significant.
inline constexpr double kSignificanceLevel = 0.05;

// rows x cols values, row after row.
struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::span<const double> values;  // rows * cols
  double at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
};

// Which figure decides how many components are significant.
enum class Rule {
  ind,     // the minimum of the indicator function
  f_test,  // the leading components whose F-test level is below kSignificanceLevel
};
std::string_view rule_name(Rule rule);

// The principal components of a series, the data not centred (the
// components span the spectra themselves, so that a standard can be
// tested against them). s = min(spectra, points) values each, n kept.
struct Pca {
  std::vector<double> singular_values;  // [s], descending
  std::vector<double> variance;         // [s]: each one's share of the sum of squares
  // Malinowski's indicator function IND(n) = RE(n) / (s - n)^2 for n = 1 ..
  // s - 1 (index n - 1), RE(n) = sqrt(sum_{j>n} lambda_j / (max(r, c) (s - n)))
  // the real error of n components; its minimum marks the significant ones.
  std::vector<double> ind;              // [s - 1]
  std::vector<double> real_error;       // [s - 1]: RE(n)
  // The F-test of Malinowski (J. Chemometrics 3, 49, 1988): the level at
  // which eigenvalue n stands above the pool of the smaller ones, F(1, s - n)
  // on the reduced eigenvalues; NaN for the last.
  std::vector<double> f_level;          // [s]
  std::size_t n_ind = 0;                // the number IND judges significant
  std::size_t n_f = 0;                  // the number the F-test judges significant
  std::size_t n_components = 0;         // the number kept (the rule's, or as asked)
  Rule rule = Rule::ind;
  std::vector<double> components;       // [n_components x points], orthonormal rows
  std::vector<double> scores;           // [spectra x n_components]: spectra = scores . components
};

// The principal components of `spectra` (at least 2 rows and kFewestPoints
// columns, finite; not checked). `keep`, when given, is the number of
// components kept (at most s) in place of the rule's. Each component's
// sign makes the sum of its values positive.
Pca pca(const Matrix& spectra, Rule rule, std::optional<std::size_t> keep = {});

// How well the n kept components reproduce a standard t (one row of the
// points): its projection t' onto them, the residual |t - t'| / |t|, and
// Malinowski's figures: AET = rms(t - t'), REP = RE(n) |Sigma^-1 V^T t|, RET
// = sqrt(AET^2 - REP^2) (0 when AET < REP), SPOIL = RET / REP (below 3: can
// be present; above 6: cannot).
struct TargetFit {
  double residual = 0, aet = 0, rep = 0, ret = 0, spoil = 0;
  std::vector<double> projection;  // [points]
};
TargetFit target_test(const Pca& pca, std::span<const double> standard);

// The linear-combination fit of each spectrum by the standards.
struct LcfOptions {
  bool sum_to_one = false;      // the weights add up to 1
  bool allow_negative = false;  // weights below 0 allowed
};
struct LcfFit {
  std::size_t spectra = 0, standards = 0;
  std::vector<double> weights;        // [spectra x standards]
  // Each weight's uncertainty: the square root of the diagonal of the
  // covariance of the least squares in all the weights (under the sum's
  // constraint when asked), scaled by the spectrum's reduced chi-square;
  // it does not depend on which weights the bound holds at 0.
  std::vector<double> weights_sigma;  // [spectra x standards]
  std::vector<double> r_factor;       // [spectra]: sum (y - fit)^2 / sum y^2
  std::vector<double> chi2_reduced;   // [spectra]: sum (y - fit)^2 / (points - free weights)
};
// Fits every row of `spectra` by the rows of `standards` (the same columns,
// standards linearly independent and fewer than the columns; not checked
// beyond what throws std::invalid_argument: no standards, columns that
// differ, standards that are not independent).
LcfFit lcf(const Matrix& spectra, const Matrix& standards, const LcfOptions& options);

// The fit of one spectrum by the weights: sum_j weights[j] standards[j].
std::vector<double> combination(const Matrix& standards, std::span<const double> weights);

}  // namespace chiextract::components
