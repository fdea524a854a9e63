#include "spline/spline_system.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "simd/vectors.hpp"

namespace chiextract::detail {

// The routines below index from 1, as the algebra is written: B(i, j) is
// row i of column j of BAND, h(i) = B(i, 4) = x(i+1) - x(i).

bool setup_spline_system(std::span<const double> x, std::span<const double> dy,
                         std::span<const double> y, std::span<double, kBandSize> band,
                         std::span<double, kGridPoints> rhs) {
  const int n = static_cast<int>(x.size());
  assert(n >= 3 && n <= kGridPoints && dy.size() >= x.size() && y.size() >= x.size());
  auto B = [&](int i, int j) -> double& { return band[(j - 1) * kGridPoints + (i - 1)]; };
  auto X = [&](int i) { return x[i - 1]; };
  auto DY = [&](int i) { return dy[i - 1]; };
  auto Y = [&](int i) { return y[i - 1]; };

  for (int i = 1; i <= n - 1; ++i)
    if (X(i + 1) - X(i) == 0.0) return false;

  B(1, 4) = X(2) - X(1);
  for (int i = 2; i <= n - 1; ++i) {
    B(i, 4) = X(i + 1) - X(i);
    B(i, 1) = DY(i - 1) / B(i - 1, 4);
    B(i, 2) = (-DY(i)) / B(i, 4) - DY(i) / B(i - 1, 4);
    B(i, 3) = DY(i + 1) / B(i, 4);
  }
  B(n, 1) = 0.0;
  for (int i = 2; i <= n - 1; ++i)
    B(i, 5) = (B(i, 1) * B(i, 1) + B(i, 2) * B(i, 2)) + B(i, 3) * B(i, 3);
  for (int i = 3; i <= n - 1; ++i)
    B(i - 1, 6) = B(i - 1, 2) * B(i, 1) + B(i - 1, 3) * B(i, 2);
  B(n - 1, 6) = 0.0;
  for (int i = 4; i <= n - 1; ++i) B(i - 2, 7) = B(i - 2, 3) * B(i, 1);
  B(n - 2, 7) = 0.0;
  B(n - 1, 7) = 0.0;

  auto g = [&](int i) { return (Y(i + 1) - Y(i)) / B(i, 4); };
  for (int i = 2; i <= n - 1; ++i) rhs[i - 1] = g(i) - g(i - 1);
  return true;
}

namespace {

template <class V>
constexpr int kLanes = kLanesOf<V, double>;

// solve_spline_system's steps for one system a lane, row by row in its
// order, on K vectors of lanes side by side: their chains of dependent
// divisions, which bound the time of a solve, then run together. Row N's
// first column is not part of the system (the factorisation carries it but
// no u depends on it) and enters as 0. With `step` > 0 every interval is
// that power of two, and a divided difference d / step is formed as the
// product d x (1 / step): the same correctly rounded value, with the
// divider left to the factorisation. Vectors go by reference only: the
// helpers are inlined into the target functions below.
template <class V, int K, bool PowerOfTwoStep>
[[gnu::always_inline]] inline unsigned solve_lanes_with(const double* p_in, const double* band,
                                                        const double* rhs, const double* dy,
                                                        double step, int n, LaneSolution& out) {
  constexpr int W = kLanes<V>;
  constexpr int L = K * W;
  auto S = [&](int i, int j) { return band[(j - 1) * kGridPoints + (i - 1)]; };
  auto h = [&](int i) { return S(i, 4); };
  auto at = [&](int i, int k) { return static_cast<std::size_t>(i - 1) * L + k * W; };
  double* const u = out.u.data();
  double* const resid = out.resid.data();
  double* const r1s = out.r1.data();
  double* const r2s = out.r2.data();
  const double inverse_step = PowerOfTwoStep ? 1.0 / step : 0.0;
  // d(i) = (u(i+1) - u(i)) / h(i).
  auto slope = [&](V& d, const V& difference, int i) {
    if constexpr (PowerOfTwoStep)
      d = difference * inverse_step;
    else
      d = difference / h(i);
  };

  V p[K], six1p[K], twop[K];
  for (int k = 0; k < K; ++k) {
    load(p[k], p_in + k * W);
    six1p[k] = 6.0 * (1.0 - p[k]);
    twop[k] = 2.0 * p[k];
  }
  const V zero{};
  // The rows of the system for p as the factorisation first reads them
  // (row N's first column is 0).
  auto diagonal = [&](V& v, int k, int i) { v = twop[k] * (h(i - 1) + h(i)) + six1p[k] * S(i, 5); };
  auto first_off = [&](V& v, int k, int i) {
    v = i <= n - 1 ? p[k] * h(i) + six1p[k] * S(i, 6) : zero;
  };
  auto column1 = [&](V& v, int k, int j) {
    if (j <= n - 1)
      diagonal(v, k, j);
    else
      v = zero;
  };

  using Mask = decltype(p[0] == p[0]);
  Mask bad[K];
  V p1[K], p2[K], q1[K], q2[K], s1[K], r2_prev[K], u_prev[K], u_cur[K];
  for (int k = 0; k < K; ++k) {
    bad[k] = Mask{};
    diagonal(p1[k], k, 2);
    first_off(p2[k], k, 2);
    column1(q1[k], k, 3);
    q2[k] = s1[k] = zero;
    if (n >= 4) {
      first_off(q2[k], k, 3);
      column1(s1[k], k, 4);
    }
    r2_prev[k] = u_prev[k] = zero;
    splat(u_cur[k], rhs[1]);
    store(u + at(1, k), zero);
  }
  for (int i = 2; i <= n - 2; ++i) {
    for (int k = 0; k < K; ++k) {
      bad[k] |= p1[k] == 0.0;
      const V c3 = six1p[k] * S(i, 7);
      const V r1 = p2[k] / p1[k];
      q1[k] = q1[k] - r1 * p2[k];
      q2[k] = q2[k] - r1 * c3;
      const V r2 = c3 / p1[k];
      s1[k] = s1[k] - r2 * c3;
      store(r1s + at(i, k), r1);
      store(r2s + at(i, k), r2);
      const V u_next = (rhs[i] - r2_prev[k] * u_prev[k]) - r1 * u_cur[k];
      store(u + at(i, k), u_cur[k] / p1[k]);
      u_prev[k] = u_cur[k];
      u_cur[k] = u_next;
      r2_prev[k] = r2;
      p1[k] = q1[k];
      p2[k] = q2[k];
      q1[k] = s1[k];
      first_off(q2[k], k, i + 2);
      if (i + 3 <= n)
        column1(s1[k], k, i + 3);
      else
        s1[k] = zero;
    }
  }
  V u_hi[K], u_mid[K], d_hi[K];
  for (int k = 0; k < K; ++k) {
    bad[k] |= p1[k] == 0.0;
    store(u + at(n, k), zero);
    u_hi[k] = zero;
    u_mid[k] = u_cur[k] / p1[k];
    store(u + at(n - 1, k), u_mid[k]);
    slope(d_hi[k], u_hi[k] - u_mid[k], n - 1);
    store(resid + at(n, k), -d_hi[k]);
  }
  for (int i = n - 2; i >= 2; --i) {
    for (int k = 0; k < K; ++k) {
      V ui, r1, r2, d;
      load(ui, u + at(i, k));
      load(r1, r1s + at(i, k));
      load(r2, r2s + at(i, k));
      ui = (ui - u_hi[k] * r2) - r1 * u_mid[k];
      store(u + at(i, k), ui);
      slope(d, u_mid[k] - ui, i);
      store(resid + at(i + 1, k), d_hi[k] - d);
      d_hi[k] = d;
      u_hi[k] = u_mid[k];
      u_mid[k] = ui;
    }
  }
  for (int k = 0; k < K; ++k) {
    V u1, d1;
    load(u1, u + at(1, k));
    slope(d1, u_mid[k] - u1, 1);
    store(resid + at(2, k), d_hi[k] - d1);
    store(resid + at(1, k), d1);
  }

  V sum[K], r;
  for (int k = 0; k < K; ++k) sum[k] = zero;
  for (int i = 1; i <= n; ++i)
    for (int k = 0; k < K; ++k) {
      load(r, resid + at(i, k));
      const V t = r * dy[i - 1];
      sum[k] += t * t;
    }
  unsigned bits = 0;
  for (int k = 0; k < K; ++k) {
    store(out.sum.data() + k * W, sum[k]);
    for (int w = 0; w < W; ++w)
      if (bad[k][w] != 0) bits |= 1u << (k * W + w);
  }
  return bits;
}

// The vectors of each instruction set and how many of them a joint solve
// runs side by side: eight fits a solve, as measured on the bundled
// spectra (two vectors of four on AVX2 take some 1.3 times one vector's
// time, and save more in joint solves; sixteen lanes on AVX-512 cost more
// than their further fits save).
constexpr int kSse2Vectors = 2;
constexpr int kAvx2Vectors = 2;
constexpr int kAvx512Vectors = 1;

template <class V, int K>
[[gnu::always_inline]] inline unsigned solve_lanes_any(const double* p, const double* band,
                                                       const double* rhs, const double* dy,
                                                       double step, int n, LaneSolution& out) {
  return step > 0.0 ? solve_lanes_with<V, K, true>(p, band, rhs, dy, step, n, out)
                    : solve_lanes_with<V, K, false>(p, band, rhs, dy, step, n, out);
}

unsigned solve_lanes_sse2(const double* p, const double* band, const double* rhs,
                          const double* dy, double step, int n, LaneSolution& out) {
  return solve_lanes_any<D2, kSse2Vectors>(p, band, rhs, dy, step, n, out);
}

__attribute__((target("avx2"))) unsigned solve_lanes_avx2(const double* p, const double* band,
                                                          const double* rhs, const double* dy,
                                                          double step, int n, LaneSolution& out) {
  return solve_lanes_any<D4, kAvx2Vectors>(p, band, rhs, dy, step, n, out);
}

__attribute__((target("avx512f"))) unsigned solve_lanes_avx512(const double* p,
                                                              const double* band,
                                                              const double* rhs,
                                                              const double* dy, double step,
                                                              int n, LaneSolution& out) {
  return solve_lanes_any<D8, kAvx512Vectors>(p, band, rhs, dy, step, n, out);
}

}  // namespace

bool solve_spline_system(double p, std::span<double, kBandSize> band,
                         std::span<const double, kGridPoints> rhs, int n,
                         std::span<double, kGridPoints> u, std::span<double, kGridPoints> resid) {
  assert(n >= 3 && n <= kGridPoints);
  auto B = [&](int i, int j) -> double& { return band[(j - 1) * kGridPoints + (i - 1)]; };
  auto h = [&](int i) { return B(i, 4); };
  auto RHS = [&](int i) { return rhs[i - 1]; };

  // The system for p, row i = 2 .. N-1:
  //   B(i,1) = 2p (h(i-1) + h(i)) + 6(1-p) B(i,5), B(i,2) = p h(i) + 6(1-p) B(i,6),
  //   B(i,3) = 6(1-p) B(i,7),
  // each row formed just before the factorisation first reads it.
  const double six1p = 6.0 * (1.0 - p);
  const double twop = 2.0 * p;
  auto diagonal = [&](int i) { return twop * (h(i - 1) + h(i)) + six1p * B(i, 5); };
  auto first_off = [&](int i) { return p * h(i) + six1p * B(i, 6); };
  auto second_off = [&](int i) { return six1p * B(i, 7); };
  // Column 1 of row j as the factorisation first reads it: row N is not
  // part of the system formed for p and keeps what BAND holds.
  auto column1 = [&](int j) { return j <= n - 1 ? diagonal(j) : B(j, 1); };

  // L E L^T in place, no pivoting: column 1 becomes the pivots, columns 2
  // and 3 the multipliers of the two sub-diagonals. The entries still to be
  // updated, B(i,1), B(i,2), B(i+1,1), B(i+1,2) and B(i+2,1), stay in
  // registers (p1, p2, q1, q2, s1), so the chain of pivots, one division,
  // one product and one difference a row, never waits for memory. Row by
  // row, as soon as its multipliers are known, the same pass takes the
  // forward step
  //   U(i+1) = (RHS(i+1) - B(i-1,3) U(i-1)) - B(i,2) U(i)
  // and the division U(i) / B(i,1) that begins the back substitution, off
  // that chain; U(i) in memory becomes U(i) / B(i,1).
  bool ok = true;
  double p1 = diagonal(2), p2 = first_off(2), q1 = column1(3);
  double q2 = n >= 4 ? first_off(3) : 0.0;
  double s1 = n >= 4 ? column1(4) : 0.0;
  u[0] = 0.0;
  B(1, 3) = 0.0;
  double r2_prev = 0.0;  // B(i-1,3)
  double u_prev = 0.0, u_cur = RHS(2);  // U(i-1) and U(i) of the forward sweep
  for (int i = 2; i <= n - 2; ++i) {
    if (p1 == 0.0) ok = false;
    const double c3 = second_off(i);
    const double r1 = p2 / p1;
    q1 = q1 - r1 * p2;
    q2 = q2 - r1 * c3;
    const double r2 = c3 / p1;
    s1 = s1 - r2 * c3;
    B(i, 1) = p1;
    B(i, 2) = r1;
    B(i, 3) = r2;
    const double u_next = (RHS(i + 1) - r2_prev * u_prev) - r1 * u_cur;
    u[i - 1] = u_cur / p1;
    u_prev = u_cur;
    u_cur = u_next;
    r2_prev = r2;
    p1 = q1;
    p2 = q2;
    q1 = s1;
    q2 = i + 2 <= n - 1 ? first_off(i + 2) : 0.0;
    s1 = i + 3 <= n ? column1(i + 3) : 0.0;
  }

  // Rows N-1 and N as the factorisation leaves them; then the back
  // substitution U(i) = (U(i) / B(i,1) - U(i+2) B(i,3)) - B(i,2) U(i+1)
  // downwards, with the divided differences d(i) = (U(i+1) - U(i)) / h(i)
  // and resid = Q u, resid(i) = d(i) - d(i-1), as each U(i) is known.
  B(n - 1, 1) = p1;
  B(n - 1, 2) = p2;
  B(n - 1, 3) = second_off(n - 1);
  B(n, 1) = q1;
  if (p1 == 0.0) ok = false;
  u[n - 1] = 0.0;
  double u_hi = 0.0, u_mid = u_cur / p1;  // U(i+2), U(i+1)
  u[n - 2] = u_mid;
  double d_hi = (u_hi - u_mid) / h(n - 1);  // d(i+1)
  resid[n - 1] = -d_hi;
  for (int i = n - 2; i >= 2; --i) {
    const double ui = (u[i - 1] - u_hi * B(i, 3)) - B(i, 2) * u_mid;
    u[i - 1] = ui;
    const double d = (u_mid - ui) / h(i);
    resid[i] = d_hi - d;
    d_hi = d;
    u_hi = u_mid;
    u_mid = ui;
  }
  const double d1 = (u_mid - u[0]) / h(1);
  resid[1] = d_hi - d1;
  resid[0] = d1;
  return ok;
}

double power_of_two_step(std::span<const double, kBandSize> band, int n) {
  const auto h = band.subspan<3 * kGridPoints, kGridPoints>();
  int exponent = 0;
  if (!(h[0] > 0.0) || std::frexp(h[0], &exponent) != 0.5 || !std::isfinite(1.0 / h[0]))
    return 0.0;
  for (int i = 1; i < n - 1; ++i)
    if (h[i] != h[0]) return 0.0;
  return h[0];
}

int solve_lanes(SimdPath path) {
  switch (path) {
    case SimdPath::sse2: return kSse2Vectors * kLanes<D2>;
    case SimdPath::avx2: return kAvx2Vectors * kLanes<D4>;
    case SimdPath::avx512: return kAvx512Vectors * kLanes<D8>;
  }
  return kSse2Vectors * kLanes<D2>;
}

unsigned solve_spline_lanes(SimdPath path, std::span<const double> p,
                            std::span<const double, kBandSize> band,
                            std::span<const double, kGridPoints> rhs, std::span<const double> dy,
                            double step, int n, LaneSolution& out) {
  assert(n >= 3 && n <= kGridPoints && dy.size() >= static_cast<std::size_t>(n));
  assert(p.size() == static_cast<std::size_t>(solve_lanes(path)) && simd_path_supported(path));
  switch (path) {
    case SimdPath::sse2:
      return solve_lanes_sse2(p.data(), band.data(), rhs.data(), dy.data(), step, n, out);
    case SimdPath::avx2:
      return solve_lanes_avx2(p.data(), band.data(), rhs.data(), dy.data(), step, n, out);
    case SimdPath::avx512:
      return solve_lanes_avx512(p.data(), band.data(), rhs.data(), dy.data(), step, n, out);
  }
  return 0;
}


}  // namespace chiextract::detail
