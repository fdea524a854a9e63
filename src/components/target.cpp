// The target test of a standard against the significant components
// (E. R. Malinowski, Factor Analysis in Chemistry, 3rd ed., Wiley 2002,
// ch. 4: AET, REP, RET and SPOIL).
#include <cmath>

#include "components/components.hpp"

namespace chiextract::components {

TargetFit target_test(const Pca& pca, std::span<const double> standard) {
  const std::size_t n = pca.n_components, points = standard.size();
  TargetFit t;
  t.projection.assign(points, 0.0);
  double transformation = 0;  // |Sigma^-1 V^T t|^2
  for (std::size_t k = 0; k < n; ++k) {
    const std::span<const double> v(pca.components.data() + k * points, points);
    double along = 0;
    for (std::size_t i = 0; i < points; ++i) along += v[i] * standard[i];
    for (std::size_t i = 0; i < points; ++i) t.projection[i] += along * v[i];
    const double scaled = along / pca.singular_values[k];
    transformation += scaled * scaled;
  }
  double miss = 0, size = 0;
  for (std::size_t i = 0; i < points; ++i) {
    const double e = standard[i] - t.projection[i];
    miss += e * e;
    size += standard[i] * standard[i];
  }
  t.residual = size > 0 ? std::sqrt(miss / size) : 0.0;
  t.aet = std::sqrt(miss / static_cast<double>(points));
  const double re = n >= 1 && n <= pca.real_error.size() ? pca.real_error[n - 1] : 0.0;
  t.rep = re * std::sqrt(transformation);
  t.ret = t.aet > t.rep ? std::sqrt(t.aet * t.aet - t.rep * t.rep) : 0.0;
  t.spoil = t.rep > 0 ? t.ret / t.rep : std::numeric_limits<double>::infinity();
  return t;
}

}  // namespace chiextract::components
