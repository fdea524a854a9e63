/*
 * Both bindings follow one path: the numpy input is checked and copied into C++ storage, the
 * numerical routine runs with the GIL released, and its results are copied into new numpy arrays
 * held by a dict. finite_rows is the way in, array_of the way out, and the Rows objects own the
 * input in between. The order matters: whatever touches a Python object is done before the GIL is
 * released or after it is taken back.
 */
#include "components.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "components/components.hpp"

using namespace pybind11::literals;

namespace chiextract::python {

namespace {

namespace cx = chiextract::components;

// A 2-D array of finite real numbers as float64, row after row.
struct Rows {
  // values holds rows * cols numbers; the element (i, j) is values[i * cols + j].
  std::size_t rows = 0, cols = 0;
  std::vector<double> values;
  cx::Matrix matrix() const { return {rows, cols, values}; }
};

// Checks in order of need: convertible at all (TypeError), two axes, then every value finite (both
// ValueError). The argument what names the offending input in each message.
Rows finite_rows(const py::object& obj, const char* what) {
  // c_style makes numpy hand over a contiguous row-major array even for a transposed or strided
  // input; the plain pointer range copied below relies on that.
  const auto a = py::array_t<double, py::array::forcecast | py::array::c_style>::ensure(obj);
  if (!a) {
    PyErr_Clear();
    throw py::type_error(std::string(what) + " must be a 2-D array of real numbers");
  }
  // Must come before the shapes are read, since shape(1) does not exist for a 1-D array.
  if (a.ndim() != 2) throw py::value_error(std::string(what) + " must be 2-D [spectra, points]");
  Rows r{static_cast<std::size_t>(a.shape(0)), static_cast<std::size_t>(a.shape(1)), {}};
  // A copy of its own, so the numbers stay valid and unchanged while other Python threads run.
  r.values.assign(a.data(), a.data() + r.rows * r.cols);
  // The flat index gives the position back: with 500 columns, i = 1203 is reported as [2, 203].
  // With no columns the vector is empty, so the division by r.cols is never reached.
  for (std::size_t i = 0; i < r.values.size(); ++i)
    if (!std::isfinite(r.values[i]))
      throw py::value_error(std::string(what) + " holds a value that is not finite at [" +
                            std::to_string(i / r.cols) + ", " + std::to_string(i % r.cols) + "]");
  return r;
}

// With cols left at 0 the result is 1-D of length rows, otherwise [rows, cols]. The copy is not
// bounds-checked: v must hold exactly as many values as the shape asks for.
py::array_t<double> array_of(const std::vector<double>& v, std::size_t rows, std::size_t cols = 0) {
  py::array_t<double> a = cols ? py::array_t<double>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)})
                               : py::array_t<double>(static_cast<py::ssize_t>(rows));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// ind and real_error have s - 1 entries because both divide by a power of s - n, which is zero
// when all s components are kept.
constexpr const char* kPcaDoc = R"doc(pca(matrix, rule="ind", components=None, targets=None) -> dict

The principal components of a series, as chiextract-series --pca finds
them (the same routine): the singular value decomposition of the matrix
of spectra [spectra, points], not centred.

rule : "ind" (the minimum of Malinowski's indicator function, default) or
    "f" (the leading components whose F-test level is under 5 %) decides
    n_components; components=N keeps N instead.
targets : 2-D array [standards, points], optional: each standard's
    target test against the kept components.

Returns a dict: singular_values, variance (each one's share of the sum of
squares), ind [s - 1], real_error [s - 1], f_level [s], n_components,
n_ind, n_f, rule (what decided), components [n, points] (orthonormal rows,
each summing to more than 0), scores [spectra, n] (matrix = scores @
components within the noise); with targets, target_residual, target_spoil,
target_projection [standards, points].)doc";

// As many standards as points would leave no degrees of freedom for the reduced chi-square; 300
// points and 3 free weights leave 297.
constexpr const char* kLcfDoc = R"doc(lcf(matrix, standards, sum_to_one=False, allow_negative=False) -> dict

Every spectrum (a row of matrix [spectra, points]) fitted as a linear
combination of the standards (rows of standards [m, points], on the same
points), as chiextract-series --lcf fits them (the same routine): the
weights non-negative unless allow_negative (Lawson and Hanson's NNLS),
adding up to 1 with sum_to_one.

Returns a dict: weights and weights_sigma [spectra, m] (the square root
of the covariance's diagonal, scaled by the reduced chi-square), r_factor
(sum of squared residuals over the sum of squared values) and chi2_reduced
(over points less free weights) [spectra]. Raises ValueError for
standards that are not independent, or as many as the points.)doc";

}  // namespace

void add_components(py::module_& m) {
  m.def(
      "pca",
      [](const py::object& matrix, const std::string& rule, std::optional<std::size_t> components,
         const py::object& targets) {
        // Rejects other names here, because the call below takes whatever is not "f" as ind.
        if (rule != "ind" && rule != "f") throw py::value_error("rule must be \"ind\" or \"f\", not \"" + rule + "\"");
        const Rows d = finite_rows(matrix, "matrix");
        // A matrix has no more singular values than its shorter side: 40 spectra of 300 points
        // allow components from 1 to 40.
        const std::size_t most = std::min(d.rows, d.cols);
        if (d.rows < 2 || d.cols < cx::kFewestPoints)
          throw py::value_error("matrix must hold 2 spectra or more of " + std::to_string(cx::kFewestPoints) +
                                " points or more; it is " + std::to_string(d.rows) + " x " + std::to_string(d.cols));
        if (components && (*components < 1 || *components > most))
          throw py::value_error("components must be 1 to " + std::to_string(most));
        std::optional<Rows> t;
        if (!targets.is_none()) {
          t = finite_rows(targets, "targets");
          // Each target is tested against components of d.cols points, so the lengths must agree
          // before the routine sees them.
          if (t->cols != d.cols)
            throw py::value_error("targets have " + std::to_string(t->cols) + " points, the matrix " + std::to_string(d.cols));
        }
        py::dict out;
        {
          cx::Pca p;
          std::vector<cx::TargetFit> fits;
          {
            // From here to the end of the block only C++ data may be touched. The guard takes the
            // GIL back when the scope closes, also when an exception leaves it, so the dict is
            // filled afterwards.
            py::gil_scoped_release unlocked;
            p = cx::pca(d.matrix(), rule == "f" ? cx::Rule::f_test : cx::Rule::ind, components);
            // Row j of the targets is the slice starting at j * cols: with 200 points, row 2 is
            // values 400 to 599.
            if (t)
              for (std::size_t j = 0; j < t->rows; ++j)
                fits.push_back(cx::target_test(p, std::span<const double>(t->values).subspan(j * t->cols, t->cols)));
          }
          out["singular_values"] = array_of(p.singular_values, p.singular_values.size());
          out["variance"] = array_of(p.variance, p.variance.size());
          out["ind"] = array_of(p.ind, p.ind.size());
          out["real_error"] = array_of(p.real_error, p.real_error.size());
          out["f_level"] = array_of(p.f_level, p.f_level.size());
          out["n_components"] = p.n_components;
          out["n_ind"] = p.n_ind;
          out["n_f"] = p.n_f;
          out["rule"] = std::string(cx::rule_name(p.rule));
          out["components"] = array_of(p.components, p.n_components, d.cols);
          out["scores"] = array_of(p.scores, d.rows, p.n_components);
          // The target keys exist only when targets were given. Projections are laid end to end,
          // one row per target, to match the [standards, points] shape.
          if (t) {
            std::vector<double> residual, spoil, projection;
            for (const cx::TargetFit& f : fits) {
              residual.push_back(f.residual);
              spoil.push_back(f.spoil);
              projection.insert(projection.end(), f.projection.begin(), f.projection.end());
            }
            out["target_residual"] = array_of(residual, residual.size());
            out["target_spoil"] = array_of(spoil, spoil.size());
            out["target_projection"] = array_of(projection, fits.size(), d.cols);
          }
        }
        return out;
      },
      kPcaDoc, "matrix"_a, "rule"_a = "ind", "components"_a = py::none(), "targets"_a = py::none());

  m.def(
      "lcf",
      [](const py::object& matrix, const py::object& standards, bool sum_to_one, bool allow_negative) {
        const Rows d = finite_rows(matrix, "matrix");
        const Rows s = finite_rows(standards, "standards");
        // Declared outside the try block so that the result outlives it.
        cx::LcfFit fit;
        try {
          // Unwinding destroys this guard before the handler below runs, so the Python exception
          // is created with the GIL held.
          py::gil_scoped_release unlocked;
          // The two options are filled by position and are both bool, so swapping them would still
          // compile.
          fit = cx::lcf(d.matrix(), s.matrix(), {sum_to_one, allow_negative});
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
        py::dict out;
        out["weights"] = array_of(fit.weights, d.rows, s.rows);
        out["weights_sigma"] = array_of(fit.weights_sigma, d.rows, s.rows);
        out["r_factor"] = array_of(fit.r_factor, d.rows);
        out["chi2_reduced"] = array_of(fit.chi2_reduced, d.rows);
        return out;
      },
      kLcfDoc, "matrix"_a, "standards"_a, "sum_to_one"_a = false, "allow_negative"_a = false);
}

}  // namespace chiextract::python
