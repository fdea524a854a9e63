// The spline solve and the background fit against their plain loops,
// written here as the algebra reads (the system formed for all rows, the
// factorisation, the forward and the back substitution one after the
// other): both must give the same bits on random systems of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "spline/fit_background.hpp"
#include "spline/spline_system.hpp"

namespace chiextract::detail {

namespace {

using Table = std::vector<double>;

// Solves for u at one p and forms the residual column from it. Columns 1 to 3 of band are
// overwritten with the factors, while columns 4 to 7 are only read, so the same band can be solved
// again for another p. Returns false on a zero pivot, with u and resid then not usable.
bool plain_solve(double p, Table& band, const Table& rhs, int n, Table& u, Table& resid) {
  auto B = [&](int i, int j) -> double& { return band[(j - 1) * kGridPoints + (i - 1)]; };
  auto h = [&](int i) { return band[3 * kGridPoints + (i - 1)]; };
  auto U = [&](int i) -> double& { return u[i - 1]; };
  auto RHS = [&](int i) { return rhs[i - 1]; };
  const double six1p = 6.0 * (1.0 - p);
  const double twop = 2.0 * p;
  // Only the interior rows 2 to n-1 are unknowns, as u is zero at both ends. With unit steps and
  // unit dy, where B(i, 5) is 6, the diagonal is 4 at p = 1 and 36 at p = 0.
  for (int i = 2; i <= n - 1; ++i) {
    B(i, 1) = twop * (h(i - 1) + h(i)) + six1p * B(i, 5);
    B(i, 2) = p * h(i) + six1p * B(i, 6);
    B(i, 3) = six1p * B(i, 7);
  }
  // Elimination in place: column 1 keeps the pivots, columns 2 and 3 become the multipliers. Rows
  // i + 1 and i + 2 must be updated from the unscaled entries, so r1 and r2 are stored only
  // afterwards. For n = 3 there is one unknown and the loop does not run.
  for (int i = 2; i <= n - 2; ++i) {
    if (B(i, 1) == 0.0) return false;
    const double r1 = B(i, 2) / B(i, 1);
    B(i + 1, 1) = B(i + 1, 1) - r1 * B(i, 2);
    B(i + 1, 2) = B(i + 1, 2) - r1 * B(i, 3);
    B(i, 2) = r1;
    const double r2 = B(i, 3) / B(i, 1);
    B(i + 2, 1) = B(i + 2, 1) - r2 * B(i, 3);
    B(i, 3) = r2;
  }
  U(1) = 0.0;
  // The first forward step reads B(1, 3), which the assembly above never sets. A NaN left there
  // would spread into u even though it is multiplied by U(1) = 0.
  B(1, 3) = 0.0;
  U(2) = RHS(2);
  for (int i = 2; i <= n - 2; ++i)
    U(i + 1) = (RHS(i + 1) - B(i - 1, 3) * U(i - 1)) - B(i, 2) * U(i);
  // The loop above tests pivots 2 to n-2 only, so the last one is tested here before the division.
  if (B(n - 1, 1) == 0.0) return false;
  // Needed before the back substitution, whose first step, i = n-2, reads U(i + 2) = U(n).
  U(n) = 0.0;
  U(n - 1) = U(n - 1) / B(n - 1, 1);
  for (int i = n - 2; i >= 2; --i)
    U(i) = (U(i) / B(i, 1) - U(i + 2) * B(i, 3)) - B(i, 2) * U(i + 1);
  // resid is the change of the slope of u at each point, with slope zero taken beyond both ends.
  // For unit steps and u = (0, -2/3, 2/3, 0) the slopes are -2/3, 4/3, -2/3 and resid is (-2/3, 2,
  // -2, 2/3).
  auto d = [&](int i) { return (U(i + 1) - U(i)) / h(i); };
  resid[0] = d(1);
  for (int i = 2; i <= n - 1; ++i) resid[i - 1] = d(i) - d(i - 1);
  resid[n - 1] = -d(n - 1);
  return true;
}

// Searches for the p whose weighted residual sum meets s, from p = 0 (straight line) towards p = 1
// (interpolation). The system is set up once and solved for each p tried. coef is written only
// when the status is ok.
FitStatus plain_fit(const Table& x, const Table& y, const Table& dy, double s, Table& band,
                    Table& coef) {
  const int n = static_cast<int>(x.size());
  Table rhs(kGridPoints), u(kGridPoints), r(kGridPoints);
  if (!setup_spline_system(x, dy, y, std::span<double, kBandSize>(band),
                           std::span<double, kGridPoints>(rhs)))
    return FitStatus::zero_interval;
  auto solve = [&](double p) { return plain_solve(p, band, rhs, n, u, r); };
  // The fitted value differs from y by 6 (1 - p) dy^2 r, so the weighted residual is 6 (1 - p) dy
  // r. This sum leaves out the factor 36 (1 - p)^2, which the callers multiply in.
  auto residual_sum = [&] {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double t = r[i] * dy[i];
      sum += t * t;
    }
    return sum;
  };
  auto h = [&](int i) { return band[3 * kGridPoints + i]; };
  double p = 1.0;
  if (s <= 0.0) {
    if (!solve(p)) return FitStatus::zero_pivot;
  } else {
    p = 0.0;
    if (!solve(p)) return FitStatus::zero_pivot;
    double sf = 36.0 * residual_sum();
    if (std::isnan(sf)) return FitStatus::nan_residual;
    // When the straight line already meets the bound, p stays 0 and u and r are those of the solve
    // just done.
    if (!(sf <= s)) {
      double pold = 0.0, sfold = sf, t = 0.0;
      // For points 0 to 3 with y = 0, 1, 0, 1 and unit dy, t is 1/300 and sf is 0.8. With s = 0.5
      // the first estimate is 0.3 / 0.08 = 3.75, so p may start above 1.
      for (int i = 1; i < n; ++i) t += h(i - 1) * (u[i - 1] * (u[i - 1] + u[i]) + u[i] * u[i]);
      p = (sf - s) / (24.0 * t);
      // Tested before the next solve, which would otherwise turn the NaN into a nan_residual
      // status.
      if (std::isnan(p)) return FitStatus::nan_parameter;
      for (int solves = 1;; ++solves) {
        if (solves > kMaxSecantSolves) return FitStatus::too_many_steps;
        if (!solve(p)) return FitStatus::zero_pivot;
        sf = (1.0 - p) * (1.0 - p) * residual_sum() * 36.0;
        if (std::isnan(sf)) return FitStatus::nan_residual;
        // The float constant is widened on purpose: 1.01 as a double is a slightly different bound
        // and could end the search at another step. Only the upper side is tested, so an sf well
        // below s is accepted too.
        if (sf <= static_cast<double>(1.01f) * s) break;
        // A sum that did not fall ends the search with interpolation. Past this test sf is below
        // sfold, so the secant's divisor is not zero.
        if (sf >= sfold) {
          p = 1.0;
          if (!solve(p)) return FitStatus::zero_pivot;
          break;
        }
        // Secant step through the last two pairs of p and sf, aimed at sf = s. pold must take the
        // p just solved before p moves, because the reset below uses it.
        const double c = (p - pold) / (sf - sfold) * (sf - s);
        pold = p;
        p = p - c;
        sfold = sf;
        // With r held fixed, sf goes as (1 - p)^2, so 1 - p is scaled by the square root of s /
        // sf. From p = 1.025 with sf = 1.0106 s this gives about 1.02487, so the result may still
        // lie above 1.
        if (p >= 1.0) p = 1.0 - std::sqrt(s / sfold) * (1.0 - pold);
        if (std::isnan(p)) return FitStatus::nan_parameter;
      }
    }
  }
  auto col = [&](int j, int i) -> double& { return coef[(j - 1) * kGridPoints + i]; };
  // Columns 1 and 3 are completed for all rows first, since the two others take differences with
  // row i + 1.
  for (int i = 0; i < n; ++i) col(1, i) = y[i] - 6.0 * (1.0 - p) * (dy[i] * dy[i]) * r[i];
  for (int i = 0; i < n; ++i) col(3, i) = 6.0 * p * u[i];
  for (int i = 0; i + 1 < n; ++i) {
    // Column 4 comes before column 2, which uses it. Both describe intervals, so they have n - 1
    // rows.
    col(4, i) = (col(3, i + 1) - col(3, i)) / h(i);
    col(2, i) = (col(1, i + 1) - col(1, i)) / h(i) - (col(3, i) + col(4, i) * h(i) / 3.0) * h(i) / 2.0;
  }
  return FitStatus::ok;
}

// n points from k0 on, steps of about 0.0625 (some much wider or narrower),
// or on the k grid (steps of exactly 0.0625, as the programs fit), an
// absorption of order 1 with a fine structure and noise, and uncertainties
// of the set-up's kind.
struct Points {
  Table x, y, dy;
};

Points random_points(std::mt19937& gen, int n, bool on_grid = false) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Points pts;
  // On the grid the start is a whole multiple of 1/16, from 1 to 3.9375. Such values are exact in
  // float, so the cast below leaves every interval exactly 0.0625.
  double k = on_grid ? 0.0625 * std::floor(16.0 + 48.0 * unit(gen)) : 1.0 + 3.0 * unit(gen);
  for (int i = 0; i < n; ++i) {
    // Off the grid about one step in twenty lies between 0.001 and 0.501, the rest between about
    // 0.031 and 0.094. No step is zero, so the set-up does not meet a zero interval.
    const double step = on_grid              ? 0.0625
                        : unit(gen) < 0.05 ? 0.5 * unit(gen) + 1e-3
                                           : 0.0625 * (0.5 + unit(gen));
    k += step;
    pts.x.push_back(static_cast<float>(k));
    pts.y.push_back(static_cast<float>(1.5 - 0.05 * k + 0.3 * std::sin(4.2 * k) / (k * k) +
                                       0.002 * (unit(gen) - 0.5)));
    pts.dy.push_back(static_cast<float>(0.2 + unit(gen) * std::exp(-0.75 * k * k / 200.0)));
  }
  return pts;
}

// Stricter than ==, which would take 0.0 and -0.0 as the same, and it lets a NaN match the same
// NaN.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

constexpr int kSizes[] = {3, 4, 5, 6, 7, 10, 33, 100, 172, 194, 257, 319, 320};

}  // namespace

TEST(SolveSplineSystem, BitIdenticalToThePlainLoops) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const int n : kSizes) {
    for (int trial = 0; trial < 20; ++trial) {
      // Both end values of p are tried first; after them every third trial takes p below 1e-4,
      // close to the straight line.
      const double p = trial == 0 ? 0.0 : trial == 1 ? 1.0 : unit(gen) * (trial % 3 == 0 ? 1e-4 : 1.0);
      SCOPED_TRACE(testing::Message() << "n=" << n << " p=" << p);
      const Points pts = random_points(gen, n);
      Table band(kBandSize, 0.0), rhs(kGridPoints, 0.0);
      ASSERT_TRUE(setup_spline_system(pts.x, pts.dy, pts.y, std::span<double, kBandSize>(band),
                                      std::span<double, kGridPoints>(rhs)));
      // The copy is taken before either solve, because both overwrite the first three columns.
      Table ref_band = band, u(kGridPoints, 0.0), resid(kGridPoints, 0.0), ref_u = u, ref_resid = resid;
      ASSERT_TRUE(plain_solve(p, ref_band, rhs, n, ref_u, ref_resid));
      ASSERT_TRUE(solve_spline_system(p, std::span<double, kBandSize>(band),
                                      std::span<const double, kGridPoints>(rhs), n,
                                      std::span<double, kGridPoints>(u),
                                      std::span<double, kGridPoints>(resid)));
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(same_bits(u[i], ref_u[i])) << "u " << i;
        ASSERT_TRUE(same_bits(resid[i], ref_resid[i])) << "resid " << i;
      }
      // The factors left in the band are compared as well, not just the solution made from them.
      for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= n; ++i)
          ASSERT_TRUE(same_bits(band[(j - 1) * kGridPoints + i - 1], ref_band[(j - 1) * kGridPoints + i - 1]))
              << "B(" << i << "," << j << ")";
    }
  }
}

TEST(FitBackground, BitIdenticalToThePlainLoops) {
  // Every branch: the interpolating spline (s <= 0), the straight line
  // (s large), the secant iteration, and its fall-back (s tiny).
  const double smoothings[] = {0.0, -1.0, 1e-9, 1e-6, 0.001, 0.05, 0.3, 2.0, 50.0, 1e6};
  std::mt19937 gen(9);
  for (const int n : kSizes) {
    const Points pts = random_points(gen, n);
    FitStart start;
    Table start_band(kBandSize, 0.0);
    prepare_fit(pts.x, pts.y, pts.dy, std::span<double, kBandSize>(start_band), start);
    for (const double s : smoothings) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " s=" << s);
      Table band(kBandSize, 0.0), coef(kCoefSize, 0.0), ref_band = band, ref_coef = coef;
      const FitStatus ref = plain_fit(pts.x, pts.y, pts.dy, s, ref_band, ref_coef);
      // Statuses must agree even when the fit fails; the tables are compared only after ok.
      ASSERT_EQ(fit_background(pts.x, pts.y, pts.dy, s, std::span<double, kBandSize>(band),
                               std::span<double, kCoefSize>(coef)),
                ref);
      // The prepared start serves fit after fit on the same band.
      Table prepared_coef(kCoefSize, 0.0);
      ASSERT_EQ(fit_prepared(pts.y, pts.dy, s, start, std::span<double, kBandSize>(start_band),
                             std::span<double, kCoefSize>(prepared_coef)),
                ref);
      if (ref != FitStatus::ok) continue;
      // Here j counts from 0, so even j are COEF columns 1 and 3 with n rows, and odd j are
      // columns 2 and 4 with n - 1.
      for (int j = 0; j < kCoefColumns; ++j)
        for (int i = 0; i < (j % 2 == 0 ? n : n - 1); ++i) {
          const int at = j * kGridPoints + i;
          ASSERT_TRUE(same_bits(coef[at], ref_coef[at])) << "COEF(" << i + 1 << "," << j + 1 << ")";
          ASSERT_TRUE(same_bits(prepared_coef[at], ref_coef[at]))
              << "prepared COEF(" << i + 1 << "," << j + 1 << ")";
        }
    }
  }
}

TEST(FitPreparedLanes, EachFitBitIdenticalToThePlainLoops) {
  // On every vector width: groups of smoothings drawn from every branch,
  // each value in every lane beside others, so that fits end first or last
  // on any branch while the rest go on; and a group of one value. Points
  // spaced unevenly and points on the k grid, whose one interval the joint
  // solves multiply by the inverse of.
  const double smoothings[] = {0.0, 1e-9, 1e-6, 0.05, 0.3, 0.31, 50.0};
  constexpr int kChoices = static_cast<int>(std::size(smoothings));
  std::mt19937 gen(13);
  struct Case {
    int n;
    bool on_grid;
  };
  for (const Case c : {Case{3, false}, Case{4, false}, Case{9, false}, Case{194, false},
                       Case{320, false}, Case{3, true}, Case{9, true}, Case{194, true},
                       Case{320, true}}) {
    const int n = c.n;
    const Points pts = random_points(gen, n, c.on_grid);
    FitStart start;
    Table band(kBandSize, 0.0);
    prepare_fit(pts.x, pts.y, pts.dy, std::span<double, kBandSize>(band), start);
    // Makes sure that both kinds of spacing are really exercised: step holds the common interval,
    // or 0 when the points are uneven.
    ASSERT_EQ(start.step, c.on_grid ? 0.0625 : 0.0) << "n=" << n;
    std::vector<Table> refs(kChoices, Table(kCoefSize, 0.0));
    std::vector<FitStatus> ref_status(kChoices);
    // This c hides the outer Case, so on_grid must be read before it. The references depend on
    // neither path nor offset and are made once for each set of points.
    for (int c = 0; c < kChoices; ++c) {
      Table ref_band(kBandSize, 0.0);
      ref_status[c] = plain_fit(pts.x, pts.y, pts.dy, smoothings[c], ref_band, refs[c]);
    }
    for (const SimdPath path : kSimdPaths) {
      // Paths this machine cannot run are passed over without a failure.
      if (!simd_path_supported(path)) continue;
      const int lanes = solve_lanes(path);
      for (int offset = 0; offset <= kChoices; ++offset) {
        // offset kChoices: every lane the same value
        std::vector<int> choice(lanes);
        // Since 3 and 7 share no factor, seven lanes in a row get seven different values: offset 0
        // gives 0, 3, 6, 2, 5, 1, 4. Over offsets 0 to 6 each value visits every lane. The last
        // offset puts 0.3 in all lanes.
        for (int k = 0; k < lanes; ++k)
          choice[k] = offset == kChoices ? 4 : (offset + 3 * k) % kChoices;
        SCOPED_TRACE(testing::Message() << simd_path_name(path) << " n=" << n << " offset=" << offset);
        std::vector<double> s(lanes);
        std::vector<Table> solved(lanes, Table(kSolutionSize, 0.0));
        std::vector<double*> solution(lanes);
        std::vector<double> p(lanes);
        std::vector<FitStatus> status(lanes);
        for (int k = 0; k < lanes; ++k) {
          s[k] = smoothings[choice[k]];
          // These pointers go into the tables of solved, which must not be resized until the lanes
          // are compared.
          solution[k] = solved[k].data();
        }
        auto scratch = std::make_unique<LaneSolution>();
        fit_prepared_lanes(path, pts.dy, s, start, std::span<const double, kBandSize>(band),
                           *scratch, solution, p, status);
        for (int k = 0; k < lanes; ++k) {
          const Table& ref = refs[choice[k]];
          ASSERT_EQ(status[k], ref_status[choice[k]]) << "lane " << k << " s=" << s[k];
          if (status[k] != FitStatus::ok) continue;
          // The solution in COEF columns 1 and 3, made into the table.
          Table got(kCoefSize, 0.0);
          // The solution packs its two columns one after the other, while the table has column 2
          // between them, so the second goes to 2 * kGridPoints. make_coefficients needs the p
          // this lane ended on, not one shared by the group.
          std::copy_n(solved[k].begin(), n, got.begin());
          std::copy_n(solved[k].begin() + kGridPoints, n, got.begin() + 2 * kGridPoints);
          make_coefficients(p[k], pts.y, pts.dy,
                            std::span<const double, kBandSize>(band).subspan<3 * kGridPoints, kGridPoints>(),
                            std::span<double, kCoefSize>(got));
          for (int j = 0; j < kCoefColumns; ++j)
            for (int i = 0; i < (j % 2 == 0 ? n : n - 1); ++i) {
              const int at = j * kGridPoints + i;
              ASSERT_TRUE(same_bits(got[at], ref[at]))
                  << "lane " << k << " s=" << s[k] << " COEF(" << i + 1 << "," << j + 1 << ")";
            }
        }
      }
    }
  }
}

}  // namespace chiextract::detail
