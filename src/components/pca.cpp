// The principal components of a series: the singular value decomposition
// of the matrix of spectra, the indicator function and the F-test that
// judge how many components stand above the noise.
#include <Eigen/Dense>
#include <Eigen/SVD>
#include <boost/math/distributions/fisher_f.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/components.hpp"

namespace chiextract::components {

namespace {

using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The singular values and right singular vectors (points x s) of D. A tall
// D is first reduced to the triangle R of its QR factorisation (D^T D = R^T
// R, so both have the same singular values and right vectors), as LAPACK
// does: the bidiagonalisation then works on a points x points matrix.
struct Svd {
  Eigen::VectorXd values;
  Eigen::MatrixXd right;
};

Svd singular_values(const Eigen::Map<const RowMajor>& d) {
  const Eigen::BDCSVD<Eigen::MatrixXd> svd =
      d.rows() > d.cols()
          ? Eigen::BDCSVD<Eigen::MatrixXd>(
                Eigen::MatrixXd(Eigen::HouseholderQR<Eigen::MatrixXd>(d).matrixQR().topRows(d.cols()).triangularView<Eigen::Upper>()),
                Eigen::ComputeThinV)
          : Eigen::BDCSVD<Eigen::MatrixXd>(Eigen::MatrixXd(d), Eigen::ComputeThinV);
  return {svd.singularValues(), svd.matrixV()};
}

// IND(n) and RE(n) for n = 1 .. s - 1 of the eigenvalues lambda (descending)
// of an r x c matrix.
void indicator(std::span<const double> lambda, double larger, std::vector<double>& ind,
               std::vector<double>& re) {
  const std::size_t s = lambda.size();
  ind.assign(s > 0 ? s - 1 : 0, kNaN);
  re.assign(ind.size(), kNaN);
  double rest = 0;  // sum of lambda_j for j > n, summed from the smallest
  for (std::size_t n = s; n-- > 1;) {
    rest += lambda[n];
    const double left = static_cast<double>(s - n);
    re[n - 1] = std::sqrt(rest / (larger * left));
    ind[n - 1] = re[n - 1] / (left * left);
  }
}

// The F-test's significance level of each eigenvalue n (1-based) against
// the pool of those after it: F(1, s - n) = REV(n) / (sum_{j>n} lambda_j /
// sum_{j>n} w_j), w_j = (r - j + 1)(c - j + 1) and REV(n) = lambda_n / w_n.
std::vector<double> f_levels(std::span<const double> lambda, double r, double c) {
  const std::size_t s = lambda.size();
  std::vector<double> level(s, kNaN);
  double pooled = 0, weights = 0;
  for (std::size_t n = s; n-- > 1;) {
    const auto w = [&](std::size_t j) {  // j 1-based
      return (r - static_cast<double>(j) + 1) * (c - static_cast<double>(j) + 1);
    };
    pooled += lambda[n];
    weights += w(n + 1);
    const double reduced = lambda[n - 1] / w(n);
    if (!(pooled > 0)) {
      level[n - 1] = reduced > 0 ? 0.0 : 1.0;
      continue;
    }
    const double f = reduced / (pooled / weights);
    const boost::math::fisher_f_distribution<double> dist(1.0, static_cast<double>(s - n));
    level[n - 1] = boost::math::cdf(boost::math::complement(dist, f));
  }
  return level;
}

}  // namespace

std::string_view rule_name(Rule rule) {
  return rule == Rule::ind ? "the minimum of the indicator function IND"
                           : "the F-test at the 5 % level";
}

Pca pca(const Matrix& spectra, Rule rule, std::optional<std::size_t> keep) {
  const Eigen::Map<const RowMajor> d(spectra.values.data(), static_cast<Eigen::Index>(spectra.rows),
                                     static_cast<Eigen::Index>(spectra.cols));
  Svd svd = singular_values(d);
  Pca p;
  p.rule = rule;
  const std::size_t s = static_cast<std::size_t>(svd.values.size());
  p.singular_values.assign(svd.values.data(), svd.values.data() + s);
  std::vector<double> lambda(s);
  double total = 0;
  for (std::size_t j = s; j-- > 0;) {
    lambda[j] = p.singular_values[j] * p.singular_values[j];
    total += lambda[j];
  }
  p.variance.resize(s);
  for (std::size_t j = 0; j < s; ++j) p.variance[j] = total > 0 ? lambda[j] / total : kNaN;
  const double r = static_cast<double>(spectra.rows), c = static_cast<double>(spectra.cols);
  indicator(lambda, std::max(r, c), p.ind, p.real_error);
  p.f_level = f_levels(lambda, r, c);

  p.n_ind = p.ind.empty() ? s : static_cast<std::size_t>(std::min_element(p.ind.begin(), p.ind.end()) - p.ind.begin()) + 1;
  while (p.n_f + 1 < s && p.f_level[p.n_f] < kSignificanceLevel) ++p.n_f;
  p.n_f = std::max<std::size_t>(p.n_f, 1);
  p.n_components = std::min(s, keep ? *keep : (rule == Rule::ind ? p.n_ind : p.n_f));

  const auto n = static_cast<Eigen::Index>(p.n_components);
  for (Eigen::Index k = 0; k < n; ++k)
    if (svd.right.col(k).sum() < 0) svd.right.col(k) = -svd.right.col(k);
  const RowMajor components = svd.right.leftCols(n).transpose();
  const RowMajor scores = d * svd.right.leftCols(n);
  p.components.assign(components.data(), components.data() + components.size());
  p.scores.assign(scores.data(), scores.data() + scores.size());
  return p;
}

}  // namespace chiextract::components
