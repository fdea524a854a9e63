/*
 * Flattens Reduction and Spectrum into tuples of plain Python objects and rebuilds them. Each pair
 * of functions agrees on element positions alone, so a field added, removed or moved on one side
 * has to change on the other, along with the layout number. Text travels as bytes because a
 * std::string would otherwise be decoded as UTF-8, which fails on other encodings. Float tables
 * travel as their memory image, keeping every bit, NaN payloads included.
 */
#include "pickling.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace chiextract::python {

namespace {

// First element of both states. Raising it makes the readers reject pickles written with the
// former layout instead of misreading their positions.
constexpr int kPickleLayout = 1;

// The bytes are in the machine's own order, with no marker of it in the state.
py::bytes raw(const std::vector<float>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
}

std::vector<float> floats_of(const py::handle& b) {
  const std::string bytes = b.cast<std::string>();
  // With 4-byte floats, 8 bytes give two values and 10 are rejected, as a partial value cannot be
  // restored.
  if (bytes.size() % sizeof(float) != 0) throw py::value_error("not a pickled chiextract object");
  std::vector<float> v(bytes.size() / sizeof(float));
  std::copy_n(bytes.data(), bytes.size(), reinterpret_cast<char*>(v.data()));
  return v;
}

}  // namespace

py::tuple reduction_state(const Reduction& r) {
  const Parameters& p = r.parameters;
  py::list passes, warnings;
  for (const auto& q : r.passes)
    passes.append(py::make_tuple(q.L, q.J, q.S, q.B, q.DLIM, q.transformed, q.HR, q.HM, q.HN,
                                 q.HMLIM, q.HRDIF));
  for (const auto& w : r.warnings) warnings.append(py::bytes(w));
  // -1 stands for an absent variant; reduction_from sets one only for numbers from 0 up.
  const int variant = r.variant ? static_cast<int>(*r.variant) : -1;
  return py::make_tuple(
      kPickleLayout, variant,
      py::make_tuple(py::bytes(p.FNAME), p.X1, p.X2, p.XX1, p.XX2, p.FLAT, p.KPOWER, p.S),
      py::make_tuple(py::bytes(r.title), py::bytes(r.echo), py::bytes(r.log),
                     py::bytes(r.window_header), py::bytes(r.range_header)),
      passes, r.searched, r.S, py::make_tuple(r.window[0], r.window[1], r.window[2], r.window[3]),
      r.kmin, r.kmax, r.NR, warnings,
      py::make_tuple(raw(r.k), raw(r.chi), raw(r.background), raw(r.k_grid), raw(r.chikw),
                     raw(r.r), raw(r.ft_re), raw(r.ft_im), raw(r.ft_mod)));
}

Reduction reduction_from(const py::tuple& t) {
  // The size is tested first, so an empty tuple is rejected before its element 0 is read.
  if (t.size() != 13 || t[0].cast<int>() != kPickleLayout)
    throw py::value_error("not a pickled chiextract.Reduction of this version");
  Reduction r;
  const int variant = t[1].cast<int>();
  if (variant >= 0) r.variant = static_cast<Variant>(variant);
  const auto par = t[2].cast<py::tuple>();
  r.parameters.FNAME = par[0].cast<std::string>();
  r.parameters.X1 = par[1].cast<float>();
  r.parameters.X2 = par[2].cast<float>();
  r.parameters.XX1 = par[3].cast<float>();
  r.parameters.XX2 = par[4].cast<float>();
  r.parameters.FLAT = par[5].cast<float>();
  r.parameters.KPOWER = par[6].cast<int>();
  // Read as double, unlike its neighbours, because Parameters keeps S in double precision.
  r.parameters.S = par[7].cast<double>();
  const auto texts_in = t[3].cast<py::tuple>();
  r.title = texts_in[0].cast<std::string>();
  r.echo = texts_in[1].cast<std::string>();
  r.log = texts_in[2].cast<std::string>();
  r.window_header = texts_in[3].cast<std::string>();
  r.range_header = texts_in[4].cast<std::string>();
  for (const py::handle h : t[4].cast<py::list>()) {
    const auto q = h.cast<py::tuple>();
    // Positional initialisation: the order has to match both the members of the pass record and
    // the tuple built in reduction_state.
    r.passes.push_back({q[0].cast<int>(), q[1].cast<int>(), q[2].cast<float>(), q[3].cast<float>(),
                        q[4].cast<float>(), q[5].cast<bool>(), q[6].cast<float>(), q[7].cast<float>(),
                        q[8].cast<float>(), q[9].cast<float>(), q[10].cast<float>()});
  }
  r.searched = t[5].cast<bool>();
  r.S = t[6].cast<float>();
  const auto corners = t[7].cast<py::tuple>();
  for (std::size_t i = 0; i < 4; ++i) r.window[i] = corners[i].cast<float>();
  r.kmin = t[8].cast<float>();
  r.kmax = t[9].cast<float>();
  r.NR = t[10].cast<int>();
  for (const py::handle w : t[11].cast<py::list>()) r.warnings.push_back(w.cast<std::string>());
  const auto tables = t[12].cast<py::tuple>();
  // Same order as the last tuple of reduction_state. The five tables with NR rows have to come
  // first, since the length check below goes by index.
  std::vector<float>* const columns[] = {&r.k,     &r.chi, &r.background, &r.k_grid, &r.chikw,
                                         &r.r,     &r.ft_re, &r.ft_im,    &r.ft_mod};
  for (std::size_t i = 0; i < std::size(columns); ++i) *columns[i] = floats_of(tables[i]);
  // write_run takes NR rows of the first five columns and as many rows of
  // the transform as r holds.
  const auto nr = static_cast<std::size_t>(std::max(r.NR, 0));
  // With NR=200 the first five tables need 200 values each, and the three ft tables as many as
  // r.r. A negative NR was clamped to 0 to keep the conversion to size_t from wrapping, so it is
  // rejected here explicitly, even when the tables are empty.
  for (std::size_t i = 0; i < std::size(columns); ++i)
    if (columns[i]->size() != (i < 5 ? nr : r.r.size()) || r.NR < 0)
      throw py::value_error("not a pickled chiextract.Reduction: its tables do not agree in length");
  return r;
}

py::tuple spectrum_state(const Spectrum& s) {
  return py::make_tuple(kPickleLayout, py::bytes(s.title), raw(s.x), raw(s.mu), py::bytes(s.source));
}

Spectrum spectrum_from(const py::tuple& t) {
  if (t.size() != 5 || t[0].cast<int>() != kPickleLayout)
    throw py::value_error("not a pickled chiextract.Spectrum of this version");
  // Aggregate initialisation, so these four follow the member order of Spectrum: title, x, mu,
  // source.
  return Spectrum{t[1].cast<std::string>(), floats_of(t[2]), floats_of(t[3]), t[4].cast<std::string>()};
}

}  // namespace chiextract::python
