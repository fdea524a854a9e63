/*
 * Stores the pca and lcf process groups inside a results file, reads them back, and cuts one
 * signal of the whole series to a window of its axis. The public readers hand a file-local
 * function to child_first, which may run it in a forked child before the run whose value is
 * returned. Writing alters a copy and renames it over the original, so a write that fails on the
 * way leaves the original in place. Matrices travel as flat vectors, row after row, and the
 * readers recompute each expected size from the other datasets before they return a process.
 */
#include "results/components_file.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "chiextract/chiextract.hpp"
#include "io/value_names.hpp"
#include "results/child_first.hpp"
#include "results/h5.hpp"
#include "results/results_file.hpp"

namespace chiextract::results {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "chiextract-series";

hsize_t size_of(std::size_t n) { return static_cast<hsize_t>(n); }

// A dataset of doubles [rows] or [rows, cols], written whole.
void write_doubles(const Node& g, std::string_view name, const std::vector<double>& v, std::size_t rows,
                   std::size_t cols = 0) {
  // A cols of 0 asks for a one-dimensional dataset. The chunk length is passed on only above
  // kChunkSpectra rows; otherwise the shape carries 0.
  Shape shape{cols ? std::vector<hsize_t>{size_of(rows), size_of(cols)} : std::vector<hsize_t>{size_of(rows)},
              rows > kChunkSpectra ? kChunkSpectra : 0};
  create_dataset(g, name, Type::f64, shape);
  // Only a pointer goes to the write, so v must already hold rows times cols values, or rows
  // values for a one-dimensional dataset.
  write_rows(g, name, Type::f64, 0, rows, cols ? cols : 1, v.data());
}

// The dimensions of an array of a process (rank 1 or 2).
std::vector<hsize_t> array_dims(const Node& g, std::string_view name) {
  std::vector<hsize_t> dims = dims_of(g, name);
  // Refusing an empty list of dimensions here is what lets the callers take front() or at(0)
  // without a check of their own.
  if (dims.empty()) g.fail("is not an array:", name);
  return dims;
}

// Flattens the array row after row: dimensions [3, 4] give 12 values, read as 3 rows of 4. An
// array with a zero dimension gives an empty vector and is not read at all.
std::vector<double> read_doubles(const Node& g, std::string_view name) {
  const std::vector<hsize_t> dims = array_dims(g, name);
  std::size_t n = 1;
  for (const hsize_t d : dims) n *= d;
  std::vector<double> v(n);
  if (n > 0) read_rows(g, name, Type::f64, 0, dims.at(0), dims.size() == 2 ? dims[1] : 1, v.data());
  return v;
}

std::vector<std::uint8_t> read_bytes(const Node& g, std::string_view name) {
  std::vector<std::uint8_t> v(array_dims(g, name).front());
  read_rows(g, name, Type::u8, 0, v.size(), 1, v.data());
  return v;
}

// What both processes hold first: who made them, from what, on which points.
void write_common(const Node& g, const ProcessInputs& p) {
  write_text(g, "program", kProgram);
  write_text(g, "version", std::string(chiextract::version()));
  write_text(g, "inputs", p.inputs);
  write_doubles(g, "axis", p.axis, p.axis.size());
  set_dataset_attribute(g, "axis", "long_name", p.axis_name);
  // The units follow from the name: "energy" gives eV and every other name 1/angstrom. The
  // attributes come after the axis is written because they are attached to that dataset.
  set_dataset_attribute(g, "axis", "units", p.axis_name == "energy" ? "eV" : "1/angstrom");
  create_dataset(g, "used", Type::u8,
                 Shape{{size_of(p.used.size())}, p.used.size() > kChunkSpectra ? kChunkSpectra : 0});
  write_rows(g, "used", Type::u8, 0, p.used.size(), 1, p.used.data());
}

// With 20 spectra, 200 points and 3 components, components is stored as [3, 200] and scores as
// [20, 3]. A group named pca must not be there yet; write_components removes an old one first.
void write_pca(const Node& entry, const PcaProcess& p) {
  const Node g = create_group(entry, "pca", "NXprocess");
  write_common(g, p);
  write_text(g, "rule", p.rule);
  write_doubles(g, "singular_values", p.singular_values, p.singular_values.size());
  write_doubles(g, "variance", p.variance, p.variance.size());
  write_doubles(g, "ind", p.ind, p.ind.size());
  write_doubles(g, "f_level", p.f_level, p.f_level.size());
  write_integer(g, "n_components", p.n_components);
  const auto n = static_cast<std::size_t>(p.n_components);
  write_doubles(g, "components", p.components, n, p.axis.size());
  write_doubles(g, "scores", p.scores, p.used.size(), n);
  // Without targets none of the three datasets is made. The reader looks for "targets" alone to
  // decide whether to read them, so they must be written together.
  if (!p.targets.empty()) {
    write_texts(g, "targets", p.targets);
    write_doubles(g, "target_residual", p.target_residual, p.targets.size());
    write_doubles(g, "target_spoil", p.target_spoil, p.targets.size());
  }
}

// The shapes come from three counts: with 20 spectra, 3 references and 200 points, standards is
// [3, 200], weights and weights_sigma are [20, 3] and residual is [20, 200].
void write_lcf(const Node& entry, const LcfProcess& l) {
  const Node g = create_group(entry, "lcf", "NXprocess");
  write_common(g, l);
  write_texts(g, "references", l.references);
  const std::size_t n = l.used.size(), m = l.references.size(), points = l.axis.size();
  write_doubles(g, "standards", l.standards, m, points);
  write_doubles(g, "weights", l.weights, n, m);
  write_doubles(g, "weights_sigma", l.weights_sigma, n, m);
  write_doubles(g, "r_factor", l.r_factor, n);
  write_doubles(g, "chi2_reduced", l.chi2_reduced, n);
  // The residual has a value for each spectrum and point and is kept in 32 bits, unlike the
  // doubles above, so its element type here must match that of the vector.
  create_dataset(g, "residual", Type::f32, Shape{{size_of(n), size_of(points)}, kChunkSpectra});
  write_rows(g, "residual", Type::f32, 0, n, points, l.residual.data());
}

// Tests for "entry" before opening it, so that a file of another kind gets this refusal rather
// than an error about a group that cannot be opened.
Node open_entry_of(const Node& f) {
  if (!has_child(f, "entry") || !has_child(open_group(f, "entry"), "results"))
    throw ResultsError("Error reading file " + f.file() + ": it is not a results file (no /entry/results)");
  return open_group(f, "entry");
}

}  // namespace

// The part before the slash is a group of /entry and the part after it a dataset there;
// read_signal_here splits the path at that slash.
const char* signal_path(Signal signal) {
  static constexpr detail::ValueNames<Signal, 3> kPaths{{"xanes/flat", "xanes/norm", "chi/chi"}, ""};
  return kPaths(signal);
}

namespace {

// Finds the axis shared by all spectra: chi/k for chi, xanes/energy for both XANES signals. The
// window of a signal is cut on this grid, so a file without a common one is refused.
std::vector<double> signal_grid_here(const fs::path& file, Signal signal) {
  const Node f = open_file(file);
  const Node entry = open_entry_of(f);
  const bool chi = signal == Signal::chi;
  if (!chi && !has_child(entry, "xanes"))
    throw ResultsError("Error reading file " + file.string() +
                       ": it holds no /entry/xanes (the normalised XANES of the spectra; it was written "
                       "before batches kept them): run the batch again to have them");
  const Node g = open_group(entry, chi ? "chi" : "xanes");
  const char* axis = chi ? "k" : "energy";
  const std::vector<hsize_t> dims = dims_of(g, axis);
  // A common grid has one dimension. When the spectra's k differ, k is a column with a row for
  // each spectrum, which has two.
  if (dims.size() != 1)
    throw ResultsError("Error reading file " + file.string() + ": /entry/" + (chi ? "chi/k" : "xanes/energy") +
                       " is not one grid for the whole series (the spectra's analysis ranges differ)");
  std::vector<double> grid(dims[0]);
  // k is stored as the tables print it, in 32 bits.
  read_rows(g, axis, Type::f64, 0, grid.size(), 1, grid.data());
  return grid;
}

// Takes the grid first, so its refusals come before anything else is read. Names, e0 and the
// refused marks are read for all spectra, then the signal in blocks of rows, of which only the
// window is kept.
SeriesSignal read_signal_here(const fs::path& file, Signal signal, double lo, double hi, int kpower) {
  const std::vector<double> grid = signal_grid_here(file, signal);
  const Node f = open_file(file);
  const Node entry = open_entry_of(f);
  const std::string path = signal_path(signal);
  const Node g = open_group(entry, path.substr(0, path.find('/')));
  const std::string name = path.substr(path.find('/') + 1);
  SeriesSignal s;
  // The searches need an ascending grid, and both ends of the window are included. For a grid of
  // 2, 2.5, 3, 3.5 with lo 2.5 and hi 3, begin is at index 1 and end at index 3, so first is 1 and
  // the axis holds 2.5 and 3.
  const auto begin = std::lower_bound(grid.begin(), grid.end(), lo);
  const auto end = std::upper_bound(grid.begin(), grid.end(), hi);
  s.first = static_cast<std::size_t>(begin - grid.begin());
  // With lo above hi, begin can lie past end; taking the larger of the two then gives an empty
  // axis instead of an invalid range.
  s.axis.assign(begin, std::max(begin, end));
  const Node results = open_group(entry, "results");
  const std::size_t n = array_dims(results, "name").front();
  s.name = read_text_rows(results, "name", 0, n);
  s.e0.resize(n);
  read_rows(results, "e0", Type::f32, 0, n, 1, s.e0.data());
  std::vector<std::uint8_t> refused(n);
  read_rows(results, "refused", Type::u8, 0, n, 1, refused.data());
  const std::vector<hsize_t> dims = dims_of(g, name);
  // The copy below steps through the block by the grid's size and indexes the refused marks by
  // row, so both dimensions must agree before any row is read.
  if (dims.size() != 2 || dims[0] != n || dims[1] != grid.size())
    throw ResultsError("Error reading file " + file.string() + ": /entry/" + path + " is not [" +
                       std::to_string(n) + ", " + std::to_string(grid.size()) + "]");
  const std::size_t width = grid.size(), points = s.axis.size();
  s.values.assign(n * points, 0.0);
  // Spectra start as not usable, and stay so when the window holds no point, since the loop is
  // then skipped.
  s.usable.assign(n, 0);
  // Holds whole rows, not just the window: with a width of 4 and first 1, point 0 of row 2 is at 2
  // * 4 + 1 = 9. Memory for the 32-bit values thus stays bounded however long the series is.
  std::vector<float> block(kChunkSpectra * width);
  for (std::size_t first = 0; first < n && points > 0; first += kChunkSpectra) {
    // The last block may be shorter: if a chunk were 4 spectra, a series of 10 would be read as 4,
    // 4 and 2.
    const std::size_t rows = std::min(kChunkSpectra, n - first);
    read_rows(g, name, Type::f32, first, rows, width, block.data());
    for (std::size_t i = 0; i < rows; ++i) {
      // A refused spectrum still has its values copied, so rows keep their places in the series;
      // only its usable mark stays 0.
      bool finite = refused[first + i] == 0;
      for (std::size_t c = 0; c < points; ++c) {
        double v = block[i * width + s.first + c];
        // Weights chi by k to the power kpower: 0.5 at k = 2 with kpower 2 becomes 2. XANES
        // signals ignore kpower.
        if (signal == Signal::chi) v *= std::pow(s.axis[c], kpower);
        // Tested after the weighting, so an overflow there counts too. A NaN that fills a curve
        // beyond its own points spoils the spectrum only if it falls inside the window.
        finite = finite && std::isfinite(v);
        s.values[(first + i) * points + c] = v;
      }
      s.usable[first + i] = finite ? 1 : 0;
    }
  }
  return s;
}

}  // namespace

std::vector<double> signal_grid(const fs::path& file, Signal signal) {
  return child_first(file, [&] { return signal_grid_here(file, signal); });
}

SeriesSignal read_signal(const fs::path& file, Signal signal, double lo, double hi, int kpower) {
  return child_first(file, [&] { return read_signal_here(file, signal, lo, hi, kpower); });
}

// A null pca or lcf leaves that group of the file as it is. The copy lies beside the file, so the
// final rename stays within one directory, and a leftover copy of the same name is overwritten.
void write_components(const fs::path& file, const PcaProcess* pca, const LcfProcess* lcf) {
  const fs::path staged = fs::path(file.string() + ".series-tmp");
  std::error_code ec;
  fs::copy_file(file, staged, fs::copy_options::overwrite_existing, ec);
  if (ec) throw ResultsError("Error writing file " + file.string() + ": it cannot be copied (" + ec.message() + ")");
  try {
    {
      // The handles live in an inner block so that they are gone before the copy is renamed.
      const Node f = open_file_for_update(staged);
      const Node entry = open_group(f, "entry");
      if (pca) {
        // The old group goes as a whole, so that no dataset of an earlier run, such as targets,
        // survives next to the new ones.
        if (has_child(entry, "pca")) remove_child(entry, "pca");
        write_pca(entry, *pca);
      }
      if (lcf) {
        if (has_child(entry, "lcf")) remove_child(entry, "lcf");
        write_lcf(entry, *lcf);
      }
    }
    fs::rename(staged, file, ec);
    if (ec) throw ResultsError("Error writing file " + file.string() + ": " + ec.message());
  } catch (...) {
    // Also reached when the rename fails. The removal reports into ec instead of throwing, so the
    // error that is rethrown is the first one.
    fs::remove(staged, ec);
    throw;
  }
}

namespace {

// Refuses a dataset of a process whose size is not the one its shape asks.
void require_size(const Node& g, std::string_view name, std::size_t size, std::size_t expected) {
  if (size != expected)
    g.fail("holds " + std::to_string(size) + " values, not the " + std::to_string(expected) +
               " its other datasets ask for, in", name);
}

// Reads back what the calculations need; the program and version that write_common stores are not
// returned.
ProcessInputs read_common(const Node& g) {
  ProcessInputs p;
  p.inputs = read_text(g, "inputs");
  p.axis = read_doubles(g, "axis");
  p.axis_name = string_attribute(open_dataset(g, "axis"), "long_name");
  p.used = read_bytes(g, "used");
  return p;
}

// The length of results/name is the count of spectra that the process datasets are checked
// against.
std::size_t spectra_of_entry(const Node& entry) { return array_dims(open_group(entry, "results"), "name").front(); }

// The process group `name` ("pca", "lcf") of a results file, none when its
// entry holds none: the inputs every process shares, then what `read_rest`
// reads of the group (given the group and the entry) into the process.
template <class Process, class ReadRest>
std::optional<Process> read_process(const fs::path& file, const char* name, ReadRest&& read_rest) {
  const Node f = open_file(file);
  const Node entry = open_entry_of(f);
  // A missing group is an ordinary answer, not an error: the caller gets an empty optional, while
  // a file that is not a results file is refused above.
  if (!has_child(entry, name)) return std::nullopt;
  const Node g = open_group(entry, name);
  Process p;
  // Assigns only the inputs part of the process; its own members are left for read_rest, which can
  // already use the axis and the used marks.
  static_cast<ProcessInputs&>(p) = read_common(g);
  read_rest(g, entry, p);
  return p;
}

// Reads everything first and checks afterwards, since the expected sizes come from the data. With
// 20 spectra, 200 points, 8 singular values and 3 components, variance and f_level must hold 8
// values, ind 7, components 600 and scores 60.
std::optional<PcaProcess> read_pca_here(const fs::path& file) {
  return read_process<PcaProcess>(file, "pca", [](const Node& g, const Node& entry, PcaProcess& p) {
    p.rule = read_text(g, "rule");
    p.singular_values = read_doubles(g, "singular_values");
    p.variance = read_doubles(g, "variance");
    p.ind = read_doubles(g, "ind");
    p.f_level = read_doubles(g, "f_level");
    p.n_components = read_integer(g, "n_components");
    p.components = read_doubles(g, "components");
    p.scores = read_doubles(g, "scores");
    if (has_child(g, "targets")) {
      p.targets = read_text_rows(g, "targets", 0, array_dims(g, "targets").front());
      p.target_residual = read_doubles(g, "target_residual");
      p.target_spoil = read_doubles(g, "target_spoil");
    }
    const std::size_t spectra = spectra_of_entry(entry), points = p.axis.size(), s = p.singular_values.size();
    // Must come before the cast below, where a negative count would turn into a huge size and make
    // the products meaningless.
    if (p.n_components < 0 || static_cast<std::size_t>(p.n_components) > s) g.fail("holds a number of components out of range:", "n_components");
    const auto n = static_cast<std::size_t>(p.n_components);
    require_size(g, "used", p.used.size(), spectra);
    require_size(g, "variance", p.variance.size(), s);
    // ind is one shorter than the singular values; the test for zero keeps the unsigned
    // subtraction from wrapping round.
    require_size(g, "ind", p.ind.size(), s > 0 ? s - 1 : 0);
    require_size(g, "f_level", p.f_level.size(), s);
    require_size(g, "components", p.components.size(), n * points);
    require_size(g, "scores", p.scores.size(), spectra * n);
    // When the group has no targets, both sides are 0 and these two checks pass.
    require_size(g, "target_residual", p.target_residual.size(), p.targets.size());
    require_size(g, "target_spoil", p.target_spoil.size(), p.targets.size());
  });
}

std::optional<LcfProcess> read_lcf_here(const fs::path& file) {
  return read_process<LcfProcess>(file, "lcf", [](const Node& g, const Node& entry, LcfProcess& l) {
    l.references = read_text_rows(g, "references", 0, array_dims(g, "references").front());
    l.standards = read_doubles(g, "standards");
    l.weights = read_doubles(g, "weights");
    l.weights_sigma = read_doubles(g, "weights_sigma");
    l.r_factor = read_doubles(g, "r_factor");
    l.chi2_reduced = read_doubles(g, "chi2_reduced");
    const std::vector<hsize_t> dims = array_dims(g, "residual");
    const std::size_t spectra = spectra_of_entry(entry), points = l.axis.size(), m = l.references.size();
    // The second dimension is used just below, so the rank has to be settled first.
    if (dims.size() != 2) g.fail("is not [spectra, points]:", "residual");
    l.residual.resize(dims[0] * dims[1]);
    require_size(g, "used", l.used.size(), spectra);
    require_size(g, "standards", l.standards.size(), m * points);
    require_size(g, "weights", l.weights.size(), spectra * m);
    require_size(g, "weights_sigma", l.weights_sigma.size(), spectra * m);
    require_size(g, "r_factor", l.r_factor.size(), spectra);
    require_size(g, "chi2_reduced", l.chi2_reduced.size(), spectra);
    require_size(g, "residual", l.residual.size(), spectra * points);
    // Comes last, once the buffer is known to hold one value for each spectrum and point.
    read_rows(g, "residual", Type::f32, 0, dims[0], dims[1], l.residual.data());
  });
}

}  // namespace

std::optional<PcaProcess> read_pca(const fs::path& file) {
  return child_first(file, [&] { return read_pca_here(file); });
}

std::optional<LcfProcess> read_lcf(const fs::path& file) {
  return child_first(file, [&] { return read_lcf_here(file); });
}

}  // namespace chiextract::results
