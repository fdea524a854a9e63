/*
 * Converts between NumPy stacks and per-spectrum values, in both directions. On the way in, an
 * array is split into one Values per row, and a number that is not finite is noted rather than
 * raised, so that it can count against its own spectrum alone. On the way out, the outcomes are
 * gathered into arrays in the order of the jobs, and a refused one keeps its place as a row of
 * NaN.
 */
#include "stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "batch/summary.hpp"
#include "text.hpp"

namespace chiextract::python {

namespace {

// A float32 array [rows, width] of NaN.
py::array_t<float> nan_table(std::size_t rows, std::size_t width) {
  py::array_t<float> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(width)});
  std::fill(a.mutable_data(), a.mutable_data() + rows * width, std::nanf(""));
  return a;
}

}  // namespace

// `rows` is the number of spectra to match, or (size_t)-1 to accept any number. A 1-D array,
// allowed by `shared_ok`, skips that check and comes back as a single element for the caller to
// share out.
std::vector<Values> stack_rows(const py::object& obj, const char* what, std::size_t rows, bool shared_ok) {
  py::array arr = py::isinstance<py::array>(obj) ? py::reinterpret_borrow<py::array>(obj)
                                                  : py::array(numpy_asarray()(obj));
  // Only float and integer kinds pass; bool, complex and object arrays would otherwise go on to
  // the forced cast to double below.
  const char kind = arr.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::value_error(std::string(what) + " must hold real numbers; its values are of type " +
                          std::string(py::str(arr.dtype())));
  if (!(arr.ndim() == 2 || (shared_ok && arr.ndim() == 1)))
    throw py::value_error(std::string(what) + " must be a 2-D stack [spectra, points]" +
                          (shared_ok ? " or 1-D [points], shared" : "") + "; it has shape " + shape_text(arr));
  if (arr.ndim() == 2 && rows != static_cast<std::size_t>(-1) && static_cast<std::size_t>(arr.shape(0)) != rows)
    throw py::value_error(std::string(what) + " has " + std::to_string(arr.shape(0)) +
                          " rows; the stack has " + std::to_string(rows) + " spectra");
  // Contiguous C order lets a row be reached as data + r * points, whatever strides the input had.
  const auto a = py::array_t<double, py::array::forcecast | py::array::c_style>::ensure(arr);
  if (!a) throw py::error_already_set();
  const std::size_t n = a.ndim() == 2 ? static_cast<std::size_t>(a.shape(0)) : 1;
  const std::size_t points = static_cast<std::size_t>(a.shape(a.ndim() - 1));
  std::vector<Values> out(n);
  const double* data = a.data();
  for (std::size_t r = 0; r < n; ++r) {
    const double* row = data + r * points;
    // A row of a 2-D stack ends before the NaN that pad it, as the rows of
    // reduce_stack's own arrays (and of prep's stacks) are padded.
    std::size_t own = points;
    // [1, NaN, 3, NaN] keeps 3 values: the NaN inside is data and is reported through not_finite.
    // A row of nothing but NaN ends up empty.
    if (a.ndim() == 2)
      while (own > 0 && std::isnan(row[own - 1])) --own;
    Values& v = out[r];
    v.v.resize(own);
    for (std::size_t i = 0; i < own; ++i) {
      v.v[i] = static_cast<float>(row[i]);
      // Tested after narrowing, so a double too large for a float, such as 1e39, counts too. The
      // first one is kept, with its index and its value before narrowing.
      if (!std::isfinite(v.v[i]) && !v.not_finite) v.not_finite = {i, row[i]};
    }
  }
  return out;
}

// Every outcome must be a Reduction or a Refusal: for a job never run, std::get<Refusal> throws.
py::dict stack_dict(const std::vector<Outcome>& done) {
  const std::size_t n = done.size();
  // The longest k sets the width of the five tables, so a reduction's other tables may not be
  // longer than that; the copies below do not check.
  std::size_t width = 0;
  for (const Outcome& o : done)
    if (const auto* r = std::get_if<Reduction>(&o)) width = std::max<std::size_t>(width, r->k.size());
  const char* tables[] = {"k", "chi", "background", "k_grid", "chikw"};
  // Member pointers paired by position with `tables`, as `ft` is with `transforms`: a new entry
  // must go at the same place in both lists.
  std::vector<std::vector<float> Reduction::*> fields = {&Reduction::k, &Reduction::chi, &Reduction::background,
                                                         &Reduction::k_grid, &Reduction::chikw};
  const char* transforms[] = {"ft_re", "ft_im", "ft_mod"};
  std::vector<std::vector<float> Reduction::*> ft = {&Reduction::ft_re, &Reduction::ft_im, &Reduction::ft_mod};
  py::dict d;
  std::vector<py::array_t<float>> t, f;
  for (std::size_t i = 0; i < std::size(tables); ++i) t.push_back(nan_table(n, width));
  for (std::size_t i = 0; i < std::size(transforms); ++i) f.push_back(nan_table(n, chiextract::kFtRows));
  // One axis serves every row. A reduction with a full r writes it, and it stays NaN if none has
  // one.
  py::array_t<float> r_axis(chiextract::kFtRows);
  std::fill(r_axis.mutable_data(), r_axis.mutable_data() + chiextract::kFtRows, std::nanf(""));
  const char* scalars[] = {"S", "HR", "HM", "HN", "R_peak"};
  std::vector<py::array_t<float>> sc;
  for (std::size_t i = 0; i < std::size(scalars); ++i) sc.push_back(nan_table(n, 1).reshape({static_cast<py::ssize_t>(n)}));
  // Allocated without a value, unlike the NaN tables, so both paths through the loop must set all
  // three.
  py::array_t<std::int32_t> nr(static_cast<py::ssize_t>(n)), passes(static_cast<py::ssize_t>(n));
  py::array_t<bool> refused(static_cast<py::ssize_t>(n));
  py::list messages, flags;
  for (std::size_t s = 0; s < n; ++s) {
    const auto* r = std::get_if<Reduction>(&done[s]);
    refused.mutable_data()[s] = r == nullptr;
    nr.mutable_data()[s] = r ? r->NR : 0;
    if (r == nullptr) {
      passes.mutable_data()[s] = 0;
      messages.append(text(std::get<Refusal>(done[s]).what()));
      flags.append(py::str(""));
      continue;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      std::copy((r->*fields[i]).begin(), (r->*fields[i]).end(), t[i].mutable_data() + s * width);
    for (std::size_t i = 0; i < ft.size(); ++i)
      std::copy((r->*ft[i]).begin(), (r->*ft[i]).end(), f[i].mutable_data() + s * chiextract::kFtRows);
    if (r->r.size() == static_cast<std::size_t>(chiextract::kFtRows))
      std::copy(r->r.begin(), r->r.end(), r_axis.mutable_data());
    const batch::LastFit fit = batch::last_fit(*r);
    passes.mutable_data()[s] = fit.passes;
    // The order must match `scalars`, which names these values by position.
    const float values[] = {fit.S, fit.transformed.HR, fit.transformed.HM, fit.transformed.HN, fit.R_peak};
    for (std::size_t i = 0; i < sc.size(); ++i) sc[i].mutable_data()[s] = values[i];
    messages.append(py::str(""));
    flags.append(text(batch::flags_of(fit)));
  }
  for (std::size_t i = 0; i < std::size(tables); ++i) d[tables[i]] = t[i];
  d["r"] = r_axis;
  for (std::size_t i = 0; i < std::size(transforms); ++i) d[transforms[i]] = f[i];
  for (std::size_t i = 0; i < std::size(scalars); ++i) d[scalars[i]] = sc[i];
  d["nr"] = nr;
  d["passes"] = passes;
  d["refused"] = refused;
  d["message"] = messages;
  d["flags"] = flags;
  return d;
}

}  // namespace chiextract::python
