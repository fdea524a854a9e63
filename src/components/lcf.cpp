// Every spectrum of a series fitted as a linear combination of standards:
// the standards' QR factorisation made once, each spectrum then a small
// bounded least squares on its triangle and a residual on the points.
#include <Eigen/Dense>

#include <cmath>
#include <stdexcept>
#include <string>

#include "components/bounded_least_squares.hpp"
#include "components/components.hpp"

namespace chiextract::components {

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A column-pivoted QR judges the standards independent when its rank is theirs.
void check_standards(const Eigen::MatrixXd& a) {
  if (a.cols() == 0) throw std::invalid_argument("no standards to fit with");
  if (a.cols() > kMaxStandards)
    throw std::invalid_argument("at most " + std::to_string(kMaxStandards) + " standards can be fitted at once");
  if (a.cols() >= a.rows())
    throw std::invalid_argument("the range has " + std::to_string(a.rows()) + " points for " +
                                std::to_string(a.cols()) + " standards");
  if (Eigen::ColPivHouseholderQR<Eigen::MatrixXd>(a).rank() < a.cols())
    throw std::invalid_argument("the standards are not independent on the range: one is a combination of the others");
}

// The unscaled covariance of the weights, (A^T A)^-1, or with the sum held
// at 1 that of the weights on the plane: Z (Z^T A^T A Z)^-1 Z^T, Z a basis
// of the directions within it.
Eigen::MatrixXd covariance(const Eigen::MatrixXd& r, bool sum_to_one) {
  const Eigen::Index m = r.cols();
  if (!sum_to_one) {
    const Eigen::MatrixXd inverse = r.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(m, m));
    return inverse * inverse.transpose();
  }
  if (m == 1) return Eigen::MatrixXd::Zero(1, 1);
  const Eigen::MatrixXd ones = Eigen::MatrixXd::Ones(m, 1);
  const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(ones).householderQ();
  const Eigen::MatrixXd z = q.rightCols(m - 1);
  const Eigen::MatrixXd rz = r * z;
  const Eigen::MatrixXd inverse = (rz.transpose() * rz).ldlt().solve(Eigen::MatrixXd::Identity(m - 1, m - 1));
  return z * inverse * z.transpose();
}

}  // namespace

LcfFit lcf(const Matrix& spectra, const Matrix& standards, const LcfOptions& options) {
  if (standards.cols != spectra.cols)
    throw std::invalid_argument("the standards have " + std::to_string(standards.cols) +
                                " points, the spectra " + std::to_string(spectra.cols));
  const auto points = static_cast<Eigen::Index>(spectra.cols);
  const auto m = static_cast<Eigen::Index>(standards.rows);
  const Eigen::MatrixXd a =
      Eigen::Map<const RowMajor>(standards.values.data(), m, points).transpose();
  check_standards(a);
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
  const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(points, m);
  const Eigen::MatrixXd r_full = qr.matrixQR().topRows(m).triangularView<Eigen::Upper>();
  const Small r = r_full;
  const Eigen::VectorXd unscaled = covariance(r_full, options.sum_to_one).diagonal();
  const double dof = static_cast<double>(points - m + (options.sum_to_one ? 1 : 0));
  const Bounds bounds{!options.allow_negative, options.sum_to_one};

  LcfFit fit;
  fit.spectra = spectra.rows;
  fit.standards = standards.rows;
  fit.weights.resize(spectra.rows * standards.rows);
  fit.weights_sigma.resize(fit.weights.size());
  fit.r_factor.resize(spectra.rows);
  fit.chi2_reduced.resize(spectra.rows);
  Eigen::VectorXd residual(points);
  for (std::size_t s = 0; s < spectra.rows; ++s) {
    const Eigen::Map<const Eigen::VectorXd> y(spectra.values.data() + s * spectra.cols, points);
    const SmallVector b = q.transpose() * y;
    const SmallVector x = bounded_least_squares(r, b, bounds);
    residual.noalias() = y - a * x;
    const double miss = residual.squaredNorm();
    const double size = y.squaredNorm();
    fit.r_factor[s] = size > 0 ? miss / size : std::numeric_limits<double>::quiet_NaN();
    fit.chi2_reduced[s] = miss / dof;
    for (Eigen::Index j = 0; j < m; ++j) {
      const std::size_t at = s * standards.rows + static_cast<std::size_t>(j);
      fit.weights[at] = x(j);
      fit.weights_sigma[at] = std::sqrt(unscaled(j) * fit.chi2_reduced[s]);
    }
  }
  return fit;
}

std::vector<double> combination(const Matrix& standards, std::span<const double> weights) {
  std::vector<double> out(standards.cols, 0.0);
  for (std::size_t j = 0; j < standards.rows; ++j)
    for (std::size_t i = 0; i < standards.cols; ++i) out[i] += weights[j] * standards.at(j, i);
  return out;
}

}  // namespace chiextract::components
