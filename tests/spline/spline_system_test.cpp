#include "spline/spline_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace chiextract::detail {

namespace {

// BAND, COEF-sized vectors and the three columns a fit passes around.
struct System {
  std::vector<double> band = std::vector<double>(kBandSize, 0.0);
  std::vector<double> rhs = std::vector<double>(kGridPoints, 0.0);
  std::vector<double> u = std::vector<double>(kGridPoints, 0.0);
  std::vector<double> resid = std::vector<double>(kGridPoints, 0.0);

  std::span<double, kBandSize> band_span() { return std::span<double, kBandSize>(band); }
  std::span<double, kGridPoints> rhs_span() { return std::span<double, kGridPoints>(rhs); }
  // BAND(i, j), both counted from 1.
  double B(int i, int j) { return table_column(band, j)[i - 1]; }

  bool setup(const std::vector<double>& x, const std::vector<double>& dy,
             const std::vector<double>& y) {
    return setup_spline_system(x, dy, y, band_span(), rhs_span());
  }
  bool solve(double p, int n) {
    return solve_spline_system(p, band_span(), std::span<const double, kGridPoints>(rhs), n,
                               std::span<double, kGridPoints>(u),
                               std::span<double, kGridPoints>(resid));
  }
};

TEST(SetupSplineSystem, WorkedExample) {
  // X = 0..3, Y = 0, 1, 0, 1, DY = 1: every entry is a small integer.
  System sys;
  ASSERT_TRUE(sys.setup({0, 1, 2, 3}, {1, 1, 1, 1}, {0, 1, 0, 1}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(sys.B(i, 4), 1.0) << "h(" << i << ")";
  EXPECT_EQ(sys.rhs[1], -2.0);
  EXPECT_EQ(sys.rhs[2], 2.0);
  EXPECT_EQ(sys.B(2, 5), 6.0);
  EXPECT_EQ(sys.B(3, 5), 6.0);
  EXPECT_EQ(sys.B(2, 6), -4.0);
  EXPECT_EQ(sys.B(3, 6), 0.0);
  EXPECT_EQ(sys.B(2, 7), 0.0);
  EXPECT_EQ(sys.B(3, 7), 0.0);
}

struct WorkedSolveCase {
  double p;
  double u[4], resid[4];
};

TEST(SolveSplineSystem, WorkedExample) {
  const WorkedSolveCase cases[] = {
      {1.0, {0, -2.0 / 3, 2.0 / 3, 0}, {-2.0 / 3, 2, -2, 2.0 / 3}},  // interpolation
      {0.0, {0, -1.0 / 30, 1.0 / 30, 0}, {-1.0 / 30, 0.1, -0.1, 1.0 / 30}},  // straight line
  };
  System sys;
  ASSERT_TRUE(sys.setup({0, 1, 2, 3}, {1, 1, 1, 1}, {0, 1, 0, 1}));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "P=" << c.p);
    ASSERT_TRUE(sys.solve(c.p, 4));
    // A few double roundings on values of order 1.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(sys.u[i], c.u[i], 1e-15) << "U(" << i + 1 << ")";
      EXPECT_NEAR(sys.resid[i], c.resid[i], 1e-15) << "RESID(" << i + 1 << ")";
    }
  }
}

// ---- Independent dense solve of the same system, in long double ----------

using LD = long double;

struct Points {
  std::vector<double> x, y, dy;
};

// Reproducible across platforms: raw mt19937 output scaled to [0, 1).
class Uniform {
 public:
  explicit Uniform(std::uint32_t seed) : gen_(seed) {}
  double operator()(double lo, double hi) { return lo + (hi - lo) * (gen_() / 4294967296.0); }

 private:
  std::mt19937 gen_;
};

Points random_points(int n) {
  Uniform r(20240611);
  Points pts;
  double x = 2.0;
  for (int i = 0; i < n; ++i) {
    pts.x.push_back(x);
    x += r(0.04, 0.09);
    pts.y.push_back(1.0 - std::exp(-0.3 * pts.x.back()) + r(-0.02, 0.02));
    pts.dy.push_back(r(0.5, 1.5));
  }
  return pts;
}

// Solves a v = b by Gaussian elimination with partial pivoting.
std::vector<LD> dense_solve(std::vector<std::vector<LD>> a, std::vector<LD> b) {
  const std::size_t m = b.size();
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    std::swap(b[c], b[piv]);
    for (std::size_t r = c + 1; r < m; ++r) {
      const LD f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < m; ++k) a[r][k] -= f * a[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<LD> v(m);
  for (std::size_t c = m; c-- > 0;) {
    LD s = b[c];
    for (std::size_t k = c + 1; k < m; ++k) s -= a[c][k] * v[k];
    v[c] = s / a[c][c];
  }
  return v;
}

struct DenseReference {
  std::vector<LD> rhs, u, resid;  // all of N elements, indexed from 0
};

// Builds Q, D^2 and R as full matrices and solves
// (6 (1 - P) Q^T D^2 Q + P R) v = Q^T y for the interior components.
DenseReference dense_reference(const Points& pts, LD p) {
  const int n = static_cast<int>(pts.x.size());
  const int m = n - 2;
  std::vector<LD> h(n - 1);
  for (int i = 0; i + 1 < n; ++i) h[i] = LD(pts.x[i + 1]) - LD(pts.x[i]);
  // q[row][col]: col c belongs to the point c + 1 (0-based).
  std::vector<std::vector<LD>> q(n, std::vector<LD>(m, 0));
  for (int c = 0; c < m; ++c) {
    const int i = c + 1;
    q[i - 1][c] = 1 / h[i - 1];
    q[i][c] = -1 / h[i - 1] - 1 / h[i];
    q[i + 1][c] = 1 / h[i];
  }
  std::vector<std::vector<LD>> a(m, std::vector<LD>(m, 0));
  std::vector<LD> b(m, 0);
  for (int r = 0; r < m; ++r) {
    for (int c = 0; c < m; ++c) {
      LD s = 0;
      for (int k = 0; k < n; ++k) s += q[k][r] * LD(pts.dy[k]) * LD(pts.dy[k]) * q[k][c];
      a[r][c] = 6 * (1 - p) * s;
    }
    for (int k = 0; k < n; ++k) b[r] += q[k][r] * LD(pts.y[k]);
  }
  for (int r = 0; r < m; ++r) {
    const int i = r + 1;
    a[r][r] += p * 2 * (h[i - 1] + h[i]);
    if (r + 1 < m) {
      a[r][r + 1] += p * h[i];
      a[r + 1][r] += p * h[i];
    }
  }
  const auto v = dense_solve(a, b);
  DenseReference ref;
  ref.rhs.assign(n, 0);
  ref.u.assign(n, 0);
  ref.resid.assign(n, 0);
  for (int c = 0; c < m; ++c) {
    ref.rhs[c + 1] = b[c];
    ref.u[c + 1] = v[c];
  }
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < m; ++c) ref.resid[k] += q[k][c] * v[c];
  return ref;
}

// max |a - b| / max |b| over elements 0 .. n-1.
LD relative_error(const std::vector<double>& a, const std::vector<LD>& b, int n) {
  LD diff = 0, scale = 0;
  for (int i = 0; i < n; ++i) {
    diff = std::max(diff, std::fabs(LD(a[i]) - b[i]));
    scale = std::max(scale, std::fabs(b[i]));
  }
  return diff / scale;
}

TEST(SolveSplineSystem, AgreesWithDenseSolveOn200Points) {
  constexpr int n = 200;
  const auto pts = random_points(n);
  System sys;
  ASSERT_TRUE(sys.setup(pts.x, pts.dy, pts.y));
  const auto ref_rhs = dense_reference(pts, 1).rhs;
  EXPECT_LT(relative_error(sys.rhs, ref_rhs, n), 1e-13L);  // RHS(1), RHS(N) are 0 in both

  // The banded solve in double against the dense one in long double: the
  // difference is the double rounding amplified by the condition of the
  // system, which grows as P falls (at P = 0 it is a fourth-difference
  // operator): about 1e-10 at P = 0, 3e-12 at 0.25, 2e-13 at 0.9 and 3e-16
  // at 1. The tolerances leave a margin of 30 or more; a wrong band entry
  // or substitution step is off by percents. The P are solved in this order
  // after one set-up, so each solve must also be independent of the last.
  struct Row { double p; LD tol; };
  const Row rows[] = {{0.0, 1e-8L}, {0.25, 1e-10L}, {0.9, 1e-11L}, {1.0, 1e-13L}};
  std::vector<double> first_u, first_resid;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "P=" << row.p);
    ASSERT_TRUE(sys.solve(row.p, n));
    if (first_u.empty()) {
      first_u = sys.u;
      first_resid = sys.resid;
    }
    const auto ref = dense_reference(pts, row.p);
    EXPECT_EQ(sys.u[0], 0.0);
    EXPECT_EQ(sys.u[n - 1], 0.0);
    EXPECT_LT(relative_error(sys.u, ref.u, n), row.tol);
    EXPECT_LT(relative_error(sys.resid, ref.resid, n), row.tol);
    EXPECT_LT(std::fabs(sys.u[n - 2] - ref.u[n - 2]) / std::fabs(ref.u[n - 2]), 10 * row.tol)
        << "U(N-1)";
  }
  // Solving again for the first P after the others gives the same bits.
  ASSERT_TRUE(sys.solve(rows[0].p, n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sys.u[i]), std::bit_cast<std::uint64_t>(first_u[i]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sys.resid[i]),
              std::bit_cast<std::uint64_t>(first_resid[i]));
  }
}

}  // namespace

}  // namespace chiextract::detail
