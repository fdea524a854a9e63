#include "spline/spline_system.hpp"

#include <array>
#include <cassert>
#include <cstddef>

#include "fourier/vectors.hpp"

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
// order.
// Row N's first column is not part of the system (the factorisation
// carries it but no u depends on it) and enters as 0. Vectors go by
// reference only: the helpers are inlined into the target functions below.
template <class V>
[[gnu::always_inline]] inline unsigned solve_lanes_with(const double* p_in, const double* band,
                                                        const double* rhs, const double* dy,
                                                        int n, LaneSolution& out) {
  constexpr int L = kLanes<V>;
  auto S = [&](int i, int j) { return band[(j - 1) * kGridPoints + (i - 1)]; };
  auto h = [&](int i) { return S(i, 4); };
  auto row = [&](int i) { return static_cast<std::size_t>(i - 1) * L; };
  double* const u = out.u.data();
  double* const resid = out.resid.data();
  double* const r1s = out.r1.data();
  double* const r2s = out.r2.data();

  V p, six1p, twop;
  load(p, p_in);
  six1p = 6.0 * (1.0 - p);
  twop = 2.0 * p;
  const V zero{};
  // The rows of the system for p as the factorisation first reads them
  // (row N's first column is 0).
  auto diagonal = [&](V& v, int i) { v = twop * (h(i - 1) + h(i)) + six1p * S(i, 5); };
  auto first_off = [&](V& v, int i) { v = i <= n - 1 ? p * h(i) + six1p * S(i, 6) : zero; };
  auto column1 = [&](V& v, int j) {
    if (j <= n - 1)
      diagonal(v, j);
    else
      v = zero;
  };

  using Mask = decltype(p == p);
  Mask bad{};
  V p1, p2, q1, q2 = zero, s1 = zero, r2_prev = zero, u_prev = zero, u_cur;
  diagonal(p1, 2);
  first_off(p2, 2);
  column1(q1, 3);
  if (n >= 4) {
    first_off(q2, 3);
    column1(s1, 4);
  }
  splat(u_cur, rhs[1]);
  store(u, zero);
  for (int i = 2; i <= n - 2; ++i) {
    bad |= p1 == 0.0;
    const V c3 = six1p * S(i, 7);
    const V r1 = p2 / p1;
    q1 = q1 - r1 * p2;
    q2 = q2 - r1 * c3;
    const V r2 = c3 / p1;
    s1 = s1 - r2 * c3;
    store(r1s + row(i), r1);
    store(r2s + row(i), r2);
    const V u_next = (rhs[i] - r2_prev * u_prev) - r1 * u_cur;
    store(u + row(i), u_cur / p1);
    u_prev = u_cur;
    u_cur = u_next;
    r2_prev = r2;
    p1 = q1;
    p2 = q2;
    q1 = s1;
    first_off(q2, i + 2);
    if (i + 3 <= n)
      column1(s1, i + 3);
    else
      s1 = zero;
  }
  bad |= p1 == 0.0;
  store(u + row(n), zero);
  V u_hi = zero, u_mid = u_cur / p1, r1, r2, ui;
  store(u + row(n - 1), u_mid);
  V d_hi = (u_hi - u_mid) / h(n - 1);
  store(resid + row(n), -d_hi);
  for (int i = n - 2; i >= 2; --i) {
    load(ui, u + row(i));
    load(r1, r1s + row(i));
    load(r2, r2s + row(i));
    ui = (ui - u_hi * r2) - r1 * u_mid;
    store(u + row(i), ui);
    const V d = (u_mid - ui) / h(i);
    store(resid + row(i + 1), d_hi - d);
    d_hi = d;
    u_hi = u_mid;
    u_mid = ui;
  }
  V u1;
  load(u1, u);
  const V d1 = (u_mid - u1) / h(1);
  store(resid + row(2), d_hi - d1);
  store(resid, d1);

  V sum = zero, r;
  for (int i = 0; i < n; ++i) {
    load(r, resid + static_cast<std::size_t>(i) * L);
    const V t = r * dy[i];
    sum += t * t;
  }
  store(out.sum.data(), sum);
  unsigned bits = 0;
  for (int k = 0; k < L; ++k)
    if (bad[k] != 0) bits |= 1u << k;
  return bits;
}

unsigned solve_lanes_sse2(const double* p, const double* band, const double* rhs,
                          const double* dy, int n, LaneSolution& out) {
  return solve_lanes_with<D2>(p, band, rhs, dy, n, out);
}

__attribute__((target("avx2"))) unsigned solve_lanes_avx2(const double* p, const double* band,
                                                          const double* rhs, const double* dy,
                                                          int n, LaneSolution& out) {
  return solve_lanes_with<D4>(p, band, rhs, dy, n, out);
}

__attribute__((target("avx512f"))) unsigned solve_lanes_avx512(const double* p,
                                                              const double* band,
                                                              const double* rhs,
                                                              const double* dy, int n,
                                                              LaneSolution& out) {
  return solve_lanes_with<D8>(p, band, rhs, dy, n, out);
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

int solve_lanes(SimdPath path) {
  switch (path) {
    case SimdPath::sse2: return kLanes<D2>;
    case SimdPath::avx2: return kLanes<D4>;
    case SimdPath::avx512: return kLanes<D8>;
  }
  return kLanes<D2>;
}

unsigned solve_spline_lanes(SimdPath path, std::span<const double> p,
                            std::span<const double, kBandSize> band,
                            std::span<const double, kGridPoints> rhs, std::span<const double> dy,
                            int n, LaneSolution& out) {
  assert(n >= 3 && n <= kGridPoints && dy.size() >= static_cast<std::size_t>(n));
  assert(p.size() == static_cast<std::size_t>(solve_lanes(path)) && simd_path_supported(path));
  switch (path) {
    case SimdPath::sse2: return solve_lanes_sse2(p.data(), band.data(), rhs.data(), dy.data(), n, out);
    case SimdPath::avx2: return solve_lanes_avx2(p.data(), band.data(), rhs.data(), dy.data(), n, out);
    case SimdPath::avx512:
      return solve_lanes_avx512(p.data(), band.data(), rhs.data(), dy.data(), n, out);
  }
  return 0;
}


}  // namespace chiextract::detail
