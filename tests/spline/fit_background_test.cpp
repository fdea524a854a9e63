#include "spline/fit_background.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace chiextract::detail {

namespace {

constexpr double kAccept = 1.0099999904632568;  // 1.01f widened
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Tables {
  std::vector<double> band, coef;
  explicit Tables(double fill = 0.0) : band(kBandSize, fill), coef(kCoefSize, fill) {}
  // COEF(i, j) and BAND(i, j), counted from 1.
  double C(int i, int j) { return table_column(coef, j)[i - 1]; }
  double B(int i, int j) { return table_column(band, j)[i - 1]; }
};

struct Points {
  std::vector<double> x, y, dy;
};

FitStatus fit(const Points& pts, double s, Tables& t) {
  return fit_background(pts.x, pts.y, pts.dy, s, std::span<double, kBandSize>(t.band),
                        std::span<double, kCoefSize>(t.coef));
}

// Weighted residual sum of the fitted background, formed from COEF col 1.
double residual_sum(const Points& pts, Tables& t) {
  double sf = 0.0;
  for (std::size_t i = 0; i < pts.x.size(); ++i) {
    const double r = (pts.y[i] - t.C(static_cast<int>(i) + 1, 1)) / pts.dy[i];
    sf += r * r;
  }
  return sf;
}

const Points kWorked{{0, 1, 2, 3}, {0, 1, 0, 1}, {1, 1, 1, 1}};

struct WorkedCase {
  const char* what;
  double s;
  double f[4], f1[3], f2[4], f3[3];
};

TEST(FitBackground, WorkedExample) {
  const WorkedCase interpolating{"", 0, {0, 1, 0, 1}, {5.0 / 3, -1.0 / 3, -1.0 / 3},
                                 {0, -4, 4, 0}, {-4, 8, -4}};
  auto as = [&](const char* what, double s) {
    WorkedCase c = interpolating;
    c.what = what;
    c.s = s;
    return c;
  };
  const WorkedCase cases[] = {
      as("S = 0: the interpolating spline", 0.0),
      as("negative S: the interpolating spline", -1.0),
      {"S = 10 above the line's SF = 0.8: P = 0, the weighted straight line", 10.0,
       {0.2, 0.4, 0.6, 0.8}, {0.2, 0.2, 0.2}, {0, 0, 0, 0}, {0, 0, 0}},
      // T = 1/300, first estimate P = 3.75, whose SF (~0.92) is not below
      // 0.8: the search falls back to P = 1.
      as("S = 0.5: falls back to interpolation", 0.5),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables t;
    ASSERT_EQ(fit(kWorked, c.s, t), FitStatus::ok);
    // Values of order 1 after a few dozen double roundings.
    constexpr double tol = 1e-13;
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      EXPECT_NEAR(t.C(i, 1), c.f[i - 1], tol);
      EXPECT_NEAR(t.C(i, 3), c.f2[i - 1], tol);
      if (i < 4) {
        EXPECT_NEAR(t.C(i, 2), c.f1[i - 1], tol);
        EXPECT_NEAR(t.C(i, 4), c.f3[i - 1], tol);
      }
    }
    // Exact where the arithmetic is exact: P = 1 returns Y itself, and the
    // natural ends carry 6 P u = 0.
    if (c.f2[1] != 0.0) {
      for (int i = 1; i <= 4; ++i) EXPECT_EQ(t.C(i, 1), kWorked.y[i - 1]) << "row " << i;
    }
    EXPECT_EQ(t.C(1, 3), 0.0);
    EXPECT_EQ(t.C(4, 3), 0.0);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(t.B(i, 4), 1.0) << "h(" << i << ")";
  }
}

TEST(FitBackground, FallBackIsTheInterpolatingSplineToTheBit) {
  Tables interp, fallback;
  ASSERT_EQ(fit(kWorked, 0.0, interp), FitStatus::ok);
  ASSERT_EQ(fit(kWorked, 0.5, fallback), FitStatus::ok);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= (j % 2 == 1 ? 4 : 3); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fallback.C(i, j)),
                std::bit_cast<std::uint64_t>(interp.C(i, j)))
          << "COEF(" << i << "," << j << ")";
}

struct SecantCase {
  const char* what;
  double s, p;  // the bound and the P the search must settle on
};

TEST(FitBackground, SecantSearchOnTheWorkedExample) {
  // The worked example in closed form: by symmetry u(3) = -u(2) with
  // u(2) = -2 / (60 - 57 P), r = (u, -3u, 3u, -u), SF(P) = 2880 (1-P)^2 /
  // (60 - 57 P)^2 (0.8 at P = 0), T = 1/300, so the first estimate is
  // P = (0.8 - S) / 0.08.
  const SecantCase cases[] = {
      {"first estimate, SF below S", 0.79, (0.8 - 0.79) / 0.08},
      {"first estimate P > 1 whose SF lies between S and 1.01 S", 0.718003,
       (0.8 - 0.718003) / 0.08},
      // P = 1.025 gives SF = 1.0106 S; the secant step overshoots 1, and the
      // reset 1 - sqrt(S / SF) (1 - 1.025) meets the bound.
      {"secant step past 1, then the reset", 0.718, 1.0248683251094632},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables t;
    ASSERT_EQ(fit(kWorked, c.s, t), FitStatus::ok);
    const double u = -2.0 / (60.0 - 57.0 * c.p);
    const double r[4] = {u, -3 * u, 3 * u, -u};
    const double f2[4] = {0, 6 * c.p * u, -6 * c.p * u, 0};
    // Closed form against the banded solve: ~1e-14 relative, amplified up
    // to ~40 times near P = 1.025 by the pole of u at P = 60/57.
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      EXPECT_NEAR(t.C(i, 3), f2[i - 1], 1e-11 * std::fabs(6 * c.p * u));
      EXPECT_NEAR(t.C(i, 1), kWorked.y[i - 1] - 6 * (1 - c.p) * r[i - 1], 1e-11);
    }
  }
}

// 150 points of the k grid from 2.5 1/A: a rising absorption edge with a
// damped oscillation and reproducible noise; DY falls off towards the top
// as the analysis set-up makes it.
Points smooth_noisy_curve() {
  Points p;
  constexpr int n = 150;
  std::uint32_t state = 12345u;
  for (int i = 0; i < n; ++i) {
    const double k = 2.5 + 0.0625 * i;
    state = state * 1664525u + 1013904223u;
    const double noise = 0.004 * (state / 4294967296.0 - 0.5);
    p.x.push_back(k);
    p.y.push_back(1.0 - std::exp(-0.3 * k) + 0.03 * std::sin(5.0 * k) * std::exp(-0.1 * k) +
                  noise);
    const double q = k / (2.5 + 0.0625 * (n - 1));
    p.dy.push_back(std::exp(-0.75 * q * q));
  }
  return p;
}

// The spline of the returned columns joins up: on each interval the cubic
// COEF(i,1) + COEF(i,2) t + COEF(i,3) t^2/2 + COEF(i,4) t^3/6 reaches the
// next value and the next slope. The slope condition holds only if the
// banded system was solved for the u of this spline.
void expect_spline_joins(const Points& pts, Tables& t, double tol) {
  const int n = static_cast<int>(pts.x.size());
  EXPECT_EQ(t.C(1, 3), 0.0);
  EXPECT_EQ(t.C(n, 3), 0.0);
  for (int i = 1; i <= n - 1; ++i) {
    SCOPED_TRACE(testing::Message() << "interval " << i);
    const double h = pts.x[i] - pts.x[i - 1];
    const double f = t.C(i, 1) + t.C(i, 2) * h + t.C(i, 3) * h * h / 2 + t.C(i, 4) * h * h * h / 6;
    EXPECT_NEAR(f, t.C(i + 1, 1), tol);
    if (i < n - 1) {
      const double f1 = t.C(i, 2) + t.C(i, 3) * h + t.C(i, 4) * h * h / 2;
      EXPECT_NEAR(f1, t.C(i + 1, 2), tol);
    }
  }
}

TEST(FitBackground, ResidualSumMeetsTheBound) {
  const auto pts = smooth_noisy_curve();
  Tables line;
  ASSERT_EQ(fit(pts, 1e30, line), FitStatus::ok);  // P = 0
  const double sf_line = residual_sum(pts, line);
  // Bounds well below the straight line's residual sum, so that the secant
  // search has to run.
  for (double fraction : {0.5, 0.1, 0.01, 1e-3}) {
    const double s = fraction * sf_line;
    SCOPED_TRACE(testing::Message() << "S=" << s << " (" << fraction << " of the line's)");
    Tables t;
    ASSERT_EQ(fit(pts, s, t), FitStatus::ok);
    // The fit's own SF is formed from r(i), ours from the converted column
    // 1: the two differ by rounding, ~1e-12 relative here.
    EXPECT_LE(residual_sum(pts, t), kAccept * s * (1 + 1e-9));
    expect_spline_joins(pts, t, 1e-9);
  }
}

TEST(FitBackground, IgnoresWhatTheTablesHeldBefore) {
  const auto pts = smooth_noisy_curve();
  const int n = static_cast<int>(pts.x.size());
  constexpr double s = 0.05;
  Tables clean;
  ASSERT_EQ(fit(pts, s, clean), FitStatus::ok);

  Tables nans(kNaN);
  Tables huge(1e300);
  Tables reused;  // dirty from a fit with another S
  ASSERT_EQ(fit(pts, 3.0, reused), FitStatus::ok);
  struct Row { const char* what; Tables* t; };
  const Row rows[] = {{"NaN-filled", &nans}, {"filled with 1e300", &huge}, {"reused", &reused}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(fit(pts, s, *row.t), FitStatus::ok);
    auto same = [](double a, double b) {
      return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (int i = 1; i <= n; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      EXPECT_TRUE(same(row.t->C(i, 1), clean.C(i, 1)));
      EXPECT_TRUE(same(row.t->C(i, 3), clean.C(i, 3)));
      if (i < n) {
        EXPECT_TRUE(same(row.t->C(i, 2), clean.C(i, 2)));
        EXPECT_TRUE(same(row.t->C(i, 4), clean.C(i, 4)));
        EXPECT_TRUE(same(row.t->B(i, 4), clean.B(i, 4)));
      }
    }
  }
}

struct FailureCase {
  const char* what;
  Points pts;
  double s;
  FitStatus expected;
};

TEST(FitBackground, UnsoundInputFailsWithAStatus) {
  const FailureCase cases[] = {
      {"equal first pair", {{0, 0, 1, 2}, {0, 1, 0, 1}, {1, 1, 1, 1}}, 1.0,
       FitStatus::zero_interval},
      {"equal interior pair, S = 0", {{0, 1, 1, 2, 3}, {0, 1, 0, 1, 0}, {1, 1, 1, 1, 1}}, 0.0,
       FitStatus::zero_interval},
      {"NaN ordinate", {{0, 1, 2, 3, 4}, {0, 1, kNaN, 1, 0}, {1, 1, 1, 1, 1}}, 1.0,
       FitStatus::nan_residual},
      {"NaN uncertainty", {{0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, {1, 1, kNaN, 1, 1}}, 1.0,
       FitStatus::nan_residual},
      // No weight at all: at P = 0 the assembled matrix is zero.
      {"zero uncertainties, N = 3", {{0, 1, 2}, {0, 1, 0}, {0, 0, 0}}, 1.0,
       FitStatus::zero_pivot},
      {"zero uncertainties, N = 5", {{0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, {0, 0, 0, 0, 0}}, 1.0,
       FitStatus::zero_pivot},
      // SF and T both overflow to +inf: the first estimate of P is inf/inf.
      {"huge ordinates", {{0, 1, 2, 3}, {0, 1e200, 0, 1e200}, {1, 1, 1, 1}}, 1.0,
       FitStatus::nan_parameter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables t;
    EXPECT_EQ(fit(c.pts, c.s, t), c.expected);
  }
}

}  // namespace

}  // namespace chiextract::detail
