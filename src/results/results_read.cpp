// The readings of a results file: its header, table, spectra and heat
// maps, each opening the file once.
#include <atomic>
#include <cmath>
#include <limits>

#include "results/child_first.hpp"
#include "results/columns.hpp"
#include "results/h5.hpp"
#include "results/results_file.hpp"

namespace chiextract::results {

namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Set by read_results_in_child_first() and read through child_first_asked(); atomic, so that a
// reading on any thread sees a whole value.
std::atomic<bool> g_child_first{false};

// The file opened, refused when it is not a results file.
Node open_results(const fs::path& file) {
  // The two tests run in this order because the group "entry" can only be opened once it is known
  // to be there; either one failing gives the same refusal, naming the file.
  Node f = open_file(file);
  if (!has_child(f, "entry") || !has_child(open_group(f, "entry"), "results"))
    throw ResultsError("Error reading file " + file.string() + ": it is not a results file (no /entry/results)");
  return f;
}

// The series' length is the first dimension of the dataset "name", and the other readings take it
// as the number of rows of every per-spectrum column.
std::size_t spectra_of(const Node& f) { return dims_of(open_group(f, "entry/results"), "name").at(0); }

std::size_t spectra_in_here(const fs::path& file) { return spectra_of(open_results(file)); }

// Reads one row of each dataset. Texts and scalars come first, since a refused spectrum has them
// too; the curves of chi(k) and the transform follow only for a spectrum that was not refused.
SpectrumResult read_spectrum_result_here(const fs::path& file, std::size_t index) {
  const Node f = open_results(file);
  const std::size_t n = spectra_of(f);
  // Rows count from 0, so with 3 spectra the index 2 is the last accepted and 3 is refused.
  if (index >= n)
    throw ResultsError("Error reading file " + file.string() + ": it holds spectra 0 to " +
                       std::to_string(n - 1) + ", not " + std::to_string(index));
  const Node res = open_group(f, "entry/results");
  const Node chi = open_group(f, "entry/chi");
  const Node chikw = open_group(f, "entry/chikw");
  const Node ft = open_group(f, "entry/ft");
  // Starting from NaN matters for the columns that may be absent: without a "time" dataset, r.time
  // keeps the NaN set here.
  SpectrumResult r = empty_result();
  const Node process = open_group(f, "entry/process");
  // kTexts pairs each dataset's name and group with the member it fills, so a text column added to
  // that table is read here without further change. Columns outside "results" are looked for in
  // "process".
  for (const TextColumn& t : kTexts)
    r.*t.member = read_text_rows(t.group == "results" ? res : process, t.name, index, 1).at(0);
  for (const ScalarColumn& c : kScalars) read_rows(res, c.name, Type::f32, index, 1, 1, &(r.*c.member));
  read_rows(res, "passes", Type::i32, index, 1, 1, &r.passes);
  read_rows(res, "flags", Type::u32, index, 1, 1, &r.flags);
  // The flag is stored as a byte, so it is read into one and then turned into a bool; any value
  // but 0 means refused.
  std::uint8_t refused = 0;
  read_rows(res, "refused", Type::u8, index, 1, 1, &refused);
  r.refused = refused != 0;
  if (has_child(res, "time")) read_rows(res, "time", Type::f64, index, 1, 1, &r.time);
  // Files written before reference calibration have no shift: none was made.
  r.energy_shift = 0;
  if (has_child(res, "energy_shift")) read_rows(res, "energy_shift", Type::f32, index, 1, 1, &r.energy_shift);
  // Reads row `index` of a [spectra, cols] dataset: one row of `cols` values. The axis reader
  // further down swaps the two counts, because a 1-D dataset is `cols` rows of one value each.
  const auto row = [&](const Node& g, std::string_view name, std::size_t cols) {
    std::vector<float> v(cols);
    read_rows(g, name, Type::f32, index, 1, cols, v.data());
    return v;
  };
  // norm and flat keep the full length of the series' energy grid, with their NaN, because they
  // are matched by position to xanes_energy in the header and not to an axis of their own.
  if (has_child(open_group(f, "entry"), "xanes")) {
    const Node xanes = open_group(f, "entry/xanes");
    const std::size_t e = dims_of(xanes, "norm").at(1);
    r.norm = row(xanes, "norm", e);
    r.flat = row(xanes, "flat", e);
  }
  // A refused spectrum leaves here with its texts, scalars and flags set and its k, chi,
  // background, chikw and transform vectors empty.
  if (r.refused) return r;
  const std::size_t w = dims_of(chi, "chi").at(1);
  const auto axis = [&](const Node& g, std::string_view name, std::size_t cols) {
    std::vector<float> v(cols);
    read_rows(g, name, Type::f32, 0, cols, 1, v.data());
    return v;
  };
  r.chi = row(chi, "chi", w);
  r.background = row(chi, "background", w);
  // k is 2-D only when the rows' k differ; otherwise one axis serves the whole series and is read
  // from its start, whatever the index.
  r.k = dims_of(chi, "k").size() == 2 ? row(chi, "k", w) : axis(chi, "k", w);
  r.chikw = row(chikw, "chikw", w);
  r.k_grid = axis(chikw, "k_grid", w);
  // The row's own points: those before the NaN that pads it.
  std::size_t nr = 0;
  while (nr < w && !std::isnan(r.chi[nr])) ++nr;
  // All five vectors are cut to the same length so that they stay parallel. In a file 400 points
  // wide, a row whose chi turns NaN at position 350 ends with 350 points in each, the shared k and
  // k_grid included. The count stops at the first NaN in chi, so chi alone decides the length.
  for (auto* v : {&r.chi, &r.background, &r.k, &r.chikw, &r.k_grid}) v->resize(nr);
  // The transform has kFtPoints rows for every spectrum, whatever its number of k points, so
  // nothing is cut here.
  r.r = axis(ft, "r", kFtPoints);
  r.ft_mod = row(ft, "ft_mod", kFtPoints);
  r.ft_re = row(ft, "ft_re", kFtPoints);
  r.ft_im = row(ft, "ft_im", kFtPoints);
  return r;
}

std::vector<std::string> read_texts_here(const fs::path& file, std::string_view column, std::size_t first,
                                         std::size_t count) {
  // The column is looked up in kTexts before the file is opened; the table also says which group
  // holds it, so the caller gives the dataset's name alone.
  const TextColumn* text = nullptr;
  for (const TextColumn& t : kTexts)
    if (t.name == column) text = &t;
  if (text == nullptr) throw ResultsError("a results file holds no text column '" + std::string(column) + "'");
  const Node f = open_results(file);
  const std::size_t n = spectra_of(f);
  // Compared by subtraction so that a huge `count` cannot wrap around in first + count. With 10
  // spectra and first 8, a count of 2 passes and 3 is refused; first 10 with count 0 passes and
  // asks for no rows.
  if (first > n || count > n - first)
    throw ResultsError("Error reading file " + file.string() + ": it holds " + std::to_string(n) +
                       " spectra, not rows " + std::to_string(first) + " to " + std::to_string(first + count - 1));
  return read_text_rows(open_group(f, "entry/" + std::string(text->group)), text->name, first, count);
}

SeriesHeader header_of(const Node& f) {
  const Node process = open_group(f, "entry/process");
  SeriesHeader h;
  // header_texts() pairs each dataset's name with a pointer to the field of `h` it belongs to, so
  // this loop fills `h` itself.
  for (const auto& [name, value] : header_texts(h)) *value = read_text(process, name);
  h.has_time = has_child(open_group(f, "entry/results"), "time");
  const Node entry = open_group(f, "entry");
  if (has_child(entry, "xanes")) {
    const Node xanes = open_group(entry, "xanes");
    h.xanes_grid = string_attribute(xanes, "grid");
    // Sized before the read, which writes straight into the vector's memory.
    h.xanes_energy.resize(dims_of(xanes, "energy").at(0));
    read_rows(xanes, "energy", Type::f64, 0, h.xanes_energy.size(), 1, h.xanes_energy.data());
  }
  return h;
}

SeriesHeader read_header_here(const fs::path& file) { return header_of(open_results(file)); }

ResultsTable read_results_table_here(const fs::path& file) {
  const Node f = open_results(file);
  const std::size_t n = spectra_of(f);
  const Node res = open_group(f, "entry/results");
  ResultsTable t;
  t.header = header_of(f);
  t.name = read_text_rows(res, "name", 0, n);
  t.message = read_text_rows(res, "message", 0, n);
  // Must list the members in the order of kScalars: the loop below pairs the two by position and
  // runs to the length of kScalars. A column added to that table needs its vector added at the
  // same place here, or the loop reads past this array.
  std::vector<float>* scalars[] = {&t.S, &t.HR, &t.HM, &t.HN, &t.R_peak, &t.e0, &t.edge_step};
  for (std::size_t i = 0; i < std::size(kScalars); ++i) {
    scalars[i]->resize(n);
    read_rows(res, kScalars[i].name, Type::f32, 0, n, 1, scalars[i]->data());
  }
  t.passes.resize(n);
  t.flags.resize(n);
  t.refused.resize(n);
  read_rows(res, "passes", Type::i32, 0, n, 1, t.passes.data());
  read_rows(res, "flags", Type::u32, 0, n, 1, t.flags.data());
  read_rows(res, "refused", Type::u8, 0, n, 1, t.refused.data());
  if (has_child(res, "energy_shift")) {
    t.energy_shift.resize(n);
    read_rows(res, "energy_shift", Type::f32, 0, n, 1, t.energy_shift.data());
  }
  if (has_child(res, "time")) {
    t.header.has_time = true;
    t.time.resize(n);
    read_rows(res, "time", Type::f64, 0, n, 1, t.time.data());
  }
  return t;
}

std::vector<float> heat_map_here(const fs::path& file, std::string_view dataset, std::size_t rows,
                            std::span<const float> weights, std::size_t& columns,
                            std::vector<float>& axis) {
  const Node f = open_results(file);
  const std::size_t n = spectra_of(f);
  const std::string path(dataset);
  // "ft/ft_mod" becomes the group entry/ft and the dataset ft_mod.
  const std::size_t slash = path.find('/');
  const Node group = open_group(f, "entry/" + path.substr(0, slash));
  const std::string name = path.substr(slash + 1);
  const std::vector<hsize_t> dims = dims_of(group, name);
  // A dataset that is not 2-D counts as having no columns: the reading loop is then skipped and
  // the map returned is empty.
  columns = dims.size() == 2 ? dims[1] : 0;
  // The columns' axis: r of the transform, k of chi(k), or the points of a
  // process of chiextract-series (its axis).
  const std::string axis_name = name == "ft_mod" ? "r" : has_child(group, "axis") ? "axis" : "k";
  // Cleared first, so that a caller's old axis does not survive when the group has none or has one
  // per row.
  axis.clear();
  if (has_child(group, axis_name) && dims_of(group, axis_name).size() == 1) {
    axis.resize(dims_of(group, axis_name)[0]);
    read_rows(group, axis_name, Type::f32, 0, axis.size(), 1, axis.data());
  }
  // The bands have equal size except perhaps the last, so the map can get fewer rows than asked.
  // For 1000 spectra and 300 rows, band is 1299 / 300 = 4 and rows becomes 1003 / 4 = 250.
  rows = std::max<std::size_t>(1, std::min(rows, n));
  const std::size_t band = (n + rows - 1) / rows;
  rows = (n + band - 1) / band;
  std::vector<double> sum(rows * columns, 0.0);
  std::vector<std::uint32_t> count(rows * columns, 0);
  std::vector<float> block(kChunkSpectra * columns);
  // Starts at 0 and steps by the chunk size, so that each read covers exactly one chunk of rows
  // and no chunk is inflated twice; the last read may be shorter.
  for (std::size_t first = 0; first < n && columns > 0; first += kChunkSpectra) {
    const std::size_t m = std::min(kChunkSpectra, n - first);
    read_rows(group, name, Type::f32, first, m, columns, block.data());
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t c = 0; c < columns; ++c) {
        const float v = block[i * columns + c];
        if (std::isnan(v)) continue;
        // The band follows from the row's number in the series, not in the block, so a band may
        // run over two blocks. With bands of 4, row 10 adds to map row 2.
        const std::size_t at = ((first + i) / band) * columns + c;
        // Columns beyond the end of `weights` are taken unweighted, which also covers an empty
        // span. The sum is kept in double so that long bands do not lose the small terms.
        sum[at] += c < weights.size() ? static_cast<double>(v) * weights[c] : v;
        ++count[at];
      }
  }
  // A cell where every value was NaN stays NaN, which keeps "no data" apart from a mean of 0.
  std::vector<float> map(rows * columns, kNaN);
  for (std::size_t i = 0; i < map.size(); ++i)
    if (count[i] > 0) map[i] = static_cast<float>(sum[i] / count[i]);
  return map;
}

}  // namespace

void read_results_in_child_first() { g_child_first.store(true); }

// g_child_first is local to this source, so other code learns of it through this function.
bool child_first_asked() { return g_child_first.load(); }

// Like the public readings after it, hands child_first the path and the whole reading as one
// callable. The reading opens the file itself, so it can be run afresh and shares no open handle
// between runs.
std::size_t spectra_in(const fs::path& file) {
  return child_first(file, [&] { return spectra_in_here(file); });
}

SpectrumResult read_spectrum_result(const fs::path& file, std::size_t index) {
  return child_first(file, [&] { return read_spectrum_result_here(file, index); });
}

std::vector<std::string> read_texts(const fs::path& file, std::string_view column, std::size_t first,
                                    std::size_t count) {
  return child_first(file, [&] { return read_texts_here(file, column, first, count); });
}

SeriesHeader read_header(const fs::path& file) {
  return child_first(file, [&] { return read_header_here(file); });
}

ResultsTable read_results_table(const fs::path& file) {
  return child_first(file, [&] { return read_results_table_here(file); });
}

std::vector<float> heat_map(const fs::path& file, std::string_view dataset, std::size_t rows,
                            std::span<const float> weights, std::size_t& columns,
                            std::vector<float>& axis) {
  // `columns` and `axis` are filled through the callable's references. What a forked child writes
  // there stays in the child, so the caller gets them only from a reading made in its own process.
  return child_first(file, [&] { return heat_map_here(file, dataset, rows, weights, columns, axis); });
}

}  // namespace chiextract::results
