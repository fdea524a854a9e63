#include "results/results_file.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "beamline/formats/hdf5/probe.hpp"
#include "chiextract/hdf5.hpp"
#include "results/h5.hpp"

namespace chiextract::results {

namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::string_view kProgram = "chiextract";

// The per-spectrum figures of the results group, in the order written.
struct ScalarColumn {
  std::string_view name;
  float SpectrumResult::*member;
};
constexpr ScalarColumn kScalars[] = {
    {"S", &SpectrumResult::S},       {"HR", &SpectrumResult::HR},
    {"HM", &SpectrumResult::HM},     {"HN", &SpectrumResult::HN},
    {"R_peak", &SpectrumResult::R_peak}, {"e0", &SpectrumResult::e0},
    {"edge_step", &SpectrumResult::edge_step}};

// The texts per spectrum and the group of each.
struct TextColumn {
  std::string_view group, name;
  std::string SpectrumResult::*member;
};
constexpr TextColumn kTexts[] = {{"results", "name", &SpectrumResult::name},
                                 {"results", "message", &SpectrumResult::message},
                                 {"process", "prep", &SpectrumResult::prep},
                                 {"process", "parfiles", &SpectrumResult::parfile},
                                 {"process", "log", &SpectrumResult::log},
                                 {"process", "window_header", &SpectrumResult::window_header},
                                 {"process", "range_header", &SpectrumResult::range_header}};
constexpr std::size_t kPrepText = 2;  // of kTexts
static_assert(kTexts[kPrepText].name == "prep");

// The curves of W points per spectrum, and of the transform's points.
struct CurveColumn {
  std::string_view name;
  std::vector<float> SpectrumResult::*member;
};
constexpr CurveColumn kRangeCurves[] = {{"chi", &SpectrumResult::chi},
                                        {"background", &SpectrumResult::background},
                                        {"chikw", &SpectrumResult::chikw},
                                        {"k", &SpectrumResult::k}};
constexpr CurveColumn kFtCurves[] = {{"ft_mod", &SpectrumResult::ft_mod},
                                     {"ft_re", &SpectrumResult::ft_re},
                                     {"ft_im", &SpectrumResult::ft_im}};

std::size_t width_of(std::span<const SpectrumResult> rows) {
  std::size_t w = 0;
  for (const SpectrumResult& r : rows) w = std::max(w, r.chi.size());
  return w;
}

// rows x cols values of one curve, NaN beyond each row's own points.
std::vector<float> matrix_of(std::span<const SpectrumResult> rows, std::vector<float> SpectrumResult::*m,
                             std::size_t cols) {
  std::vector<float> out(rows.size() * cols, kNaN);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<float>& v = rows[i].*m;
    std::copy_n(v.begin(), std::min(v.size(), cols), out.begin() + static_cast<std::ptrdiff_t>(i * cols));
  }
  return out;
}

// The header's texts under the names of the part's attributes.
std::array<std::pair<std::string_view, std::string*>, 6> header_texts(SeriesHeader& h) {
  return {{{"version", &h.version},
           {"parfile", &h.parfile},
           {"variant", &h.variant},
           {"source", &h.source},
           {"source_sha256", &h.source_sha256},
           {"selection", &h.selection}}};
}
std::array<std::pair<std::string_view, const std::string*>, 6> header_texts(const SeriesHeader& h) {
  return {{{"version", &h.version},
           {"parfile", &h.parfile},
           {"variant", &h.variant},
           {"source", &h.source},
           {"source_sha256", &h.source_sha256},
           {"selection", &h.selection}}};
}

fs::path partial_name(const fs::path& path) {
  return path.parent_path() / (path.filename().string() + ".partial");
}

void rename_done(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) {
    fs::remove(from, ec);
    throw ResultsError("Error writing file " + to.string() + ": " + ec.message());
  }
}

// Removes the temporary file unless released.
struct RemoveUnlessDone {
  fs::path path;
  bool done = false;
  ~RemoveUnlessDone() {
    std::error_code ec;
    if (!done) fs::remove(path, ec);
  }
};

// The same values, NaN equal to NaN.
bool same_prefix(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  return true;
}

// An open part and the rows it holds.
struct OpenPart {
  Node file;
  std::size_t first, count, width;
};

OpenPart open_part(const PartInfo& p) {
  Node f = open_file(p.path, true);
  const std::size_t width = integer_attribute(f, "width");
  return {std::move(f), p.first, p.count, width};
}

// What gather() learns of all the parts before writing.
struct Survey {
  std::size_t width = 0;
  bool k_shared = true;      // every row's k a part of the widest row's
  std::vector<float> k, k_grid, r;  // of the widest row; r of any row that ran
};

Survey survey(std::span<const PartInfo> parts) {
  Survey s;
  for (const PartInfo& p : parts) {
    const OpenPart part = open_part(p);
    if (part.width == 0) continue;
    if (s.r.empty()) {
      s.r.resize(kFtPoints);
      read_rows(part.file, "r", Type::f32, 0, kFtPoints, 1, s.r.data());
    }
    std::vector<float> k(part.count * part.width);
    read_rows(part.file, "k", Type::f32, 0, part.count, part.width, k.data());
    for (std::size_t i = 0; i < part.count; ++i) {
      std::span<const float> row(k.data() + i * part.width, part.width);
      while (!row.empty() && std::isnan(row.back())) row = row.first(row.size() - 1);
      if (row.empty()) continue;
      if (!same_prefix(row, s.k)) s.k_shared = false;
      if (row.size() > s.k.size()) s.k.assign(row.begin(), row.end());
    }
    if (part.width > s.width) {
      s.width = part.width;
      s.k_grid.resize(part.width);
      read_rows(part.file, "k_grid", Type::f32, 0, part.width, 1, s.k_grid.data());
    }
  }
  s.k.resize(s.width, kNaN);
  return s;
}

Shape rows_shape(std::size_t spectra) { return {{spectra}, kChunkSpectra}; }
Shape matrix_shape(std::size_t spectra, std::size_t cols) { return {{spectra, cols}, kChunkSpectra}; }

// Creates every group and dataset of OUT.h5 and writes what is not per spectrum.
void write_layout(const Node& root, std::size_t spectra, const SeriesHeader& h, const Survey& s) {
  set_attribute(root, "default", "entry");
  const Node entry = create_group(root, "entry", "NXentry");
  set_attribute(entry, "default", "chi");

  const Node process = create_group(entry, "process", "NXprocess");
  write_text(process, "program", kProgram);
  for (const auto& [name, value] : header_texts(h)) write_text(process, name, *value);

  const Node res = create_group(entry, "results", "NXcollection");
  create_dataset(res, "spectrum", Type::i64, rows_shape(spectra));
  for (const TextColumn& t : kTexts)
    create_dataset(t.group == "results" ? res : process, t.name, Type::text, rows_shape(spectra));
  for (const ScalarColumn& c : kScalars) create_dataset(res, c.name, Type::f32, rows_shape(spectra));
  create_dataset(res, "passes", Type::i32, rows_shape(spectra));
  create_dataset(res, "flags", Type::u32, rows_shape(spectra));
  const std::vector<std::string> flag_names(kFlagNames.begin(), kFlagNames.end());
  set_dataset_attribute(res, "flags", "names", flag_names);
  create_dataset(res, "refused", Type::u8, rows_shape(spectra));
  if (h.has_time) create_dataset(res, "time", Type::f64, rows_shape(spectra));

  const std::string spectrum_path = "/entry/results/spectrum";
  const auto nxdata = [&](std::string_view name, std::string_view signal,
                          std::span<const std::string> axes) {
    Node g = create_group(entry, name, "NXdata");
    set_attribute(g, "signal", signal);
    set_attribute(g, "axes", axes);
    link(g, "spectrum", spectrum_path);
    return g;
  };
  const std::string chi_axes[] = {"spectrum", s.k_shared ? "k" : "."};
  const Node chi = nxdata("chi", "chi", chi_axes);
  if (s.k_shared) {
    create_dataset(chi, "k", Type::f32, {{s.width}, 0});
    write_rows(chi, "k", Type::f32, 0, s.width, 1, s.k.data());
  } else {
    create_dataset(chi, "k", Type::f32, matrix_shape(spectra, s.width));
  }
  create_dataset(chi, "chi", Type::f32, matrix_shape(spectra, s.width));
  create_dataset(chi, "background", Type::f32, matrix_shape(spectra, s.width));
  set_dataset_attribute(chi, "k", "units", "1/angstrom");

  const std::string chikw_axes[] = {"spectrum", "k_grid"};
  const Node chikw = nxdata("chikw", "chikw", chikw_axes);
  create_dataset(chikw, "k_grid", Type::f32, {{s.width}, 0});
  write_rows(chikw, "k_grid", Type::f32, 0, s.width, 1, s.k_grid.data());
  set_dataset_attribute(chikw, "k_grid", "units", "1/angstrom");
  create_dataset(chikw, "chikw", Type::f32, matrix_shape(spectra, s.width));

  const std::string ft_axes[] = {"spectrum", "r"};
  const Node ft = nxdata("ft", "ft_mod", ft_axes);
  std::vector<float> r = s.r;
  r.resize(kFtPoints, kNaN);
  create_dataset(ft, "r", Type::f32, {{kFtPoints}, 0});
  write_rows(ft, "r", Type::f32, 0, kFtPoints, 1, r.data());
  set_dataset_attribute(ft, "r", "units", "angstrom");
  for (const CurveColumn& c : kFtCurves) create_dataset(ft, c.name, Type::f32, matrix_shape(spectra, kFtPoints));
}

// Rows [first, first + n) of every per-spectrum dataset, as read from the parts.
struct Chunk {
  std::size_t first = 0, n = 0, width = 0;
  std::vector<std::vector<std::string>> texts;  // kTexts order
  std::vector<std::vector<float>> scalars;  // kScalars order
  std::vector<std::int32_t> passes;
  std::vector<std::uint32_t> flags;
  std::vector<std::uint8_t> refused;
  std::vector<double> time;
  std::vector<std::vector<float>> range;  // kRangeCurves order, n x width
  std::vector<std::vector<float>> ft;     // kFtCurves order, n x kFtPoints
  std::vector<std::int64_t> spectrum;     // the rows' numbers

  Chunk(std::size_t first_row, std::size_t rows, std::size_t w)
      : first(first_row), n(rows), width(w), texts(std::size(kTexts), std::vector<std::string>(rows)),
        scalars(std::size(kScalars), std::vector<float>(rows, kNaN)), passes(rows), flags(rows),
        refused(rows), time(rows, std::numeric_limits<double>::quiet_NaN()),
        range(std::size(kRangeCurves), std::vector<float>(rows * w, kNaN)),
        ft(std::size(kFtCurves), std::vector<float>(rows * kFtPoints, kNaN)), spectrum(rows) {
    for (std::size_t i = 0; i < rows; ++i) spectrum[i] = static_cast<std::int64_t>(first_row + i);
  }
};

// Copies rows [from, from + n) of the part into the chunk at row `at`.
void fill(Chunk& c, const OpenPart& p, std::size_t from, std::size_t at, std::size_t n) {
  const Node& f = p.file;
  const std::size_t local = from - p.first;
  for (std::size_t t = 0; t < std::size(kTexts); ++t) {
    std::vector<std::string> rows = read_text_rows(f, kTexts[t].name, local, n);
    std::move(rows.begin(), rows.end(), c.texts[t].begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (std::size_t s = 0; s < std::size(kScalars); ++s)
    read_rows(f, kScalars[s].name, Type::f32, local, n, 1, c.scalars[s].data() + at);
  read_rows(f, "passes", Type::i32, local, n, 1, c.passes.data() + at);
  read_rows(f, "flags", Type::u32, local, n, 1, c.flags.data() + at);
  read_rows(f, "refused", Type::u8, local, n, 1, c.refused.data() + at);
  read_rows(f, "time", Type::f64, local, n, 1, c.time.data() + at);
  std::vector<float> buffer(n * std::max(p.width, kFtPoints));
  for (std::size_t k = 0; k < std::size(kRangeCurves); ++k) {
    read_rows(f, kRangeCurves[k].name, Type::f32, local, n, p.width, buffer.data());
    for (std::size_t i = 0; i < n; ++i)
      std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(i * p.width), p.width,
                  c.range[k].begin() + static_cast<std::ptrdiff_t>((at + i) * c.width));
  }
  for (std::size_t k = 0; k < std::size(kFtCurves); ++k)
    read_rows(f, kFtCurves[k].name, Type::f32, local, n, kFtPoints,
              c.ft[k].data() + at * kFtPoints);
}

// The groups of OUT.h5 the rows go to.
struct Groups {
  Node process, res, chi, chikw, ft;
};
Groups open_groups(const Node& root) {
  return {open_group(root, "entry/process"), open_group(root, "entry/results"), open_group(root, "entry/chi"),
          open_group(root, "entry/chikw"), open_group(root, "entry/ft")};
}

// A numeric dataset's rows of a chunk: where they go and what they are.
struct NumericRows {
  const Node* group;
  std::string_view name;
  Type type;
  const void* data;
  std::size_t cols;
};

std::vector<NumericRows> numeric_rows(const Groups& g, const Chunk& c, bool k_shared, bool has_time) {
  std::vector<NumericRows> out{{&g.res, "spectrum", Type::i64, c.spectrum.data(), 1}};
  for (std::size_t s = 0; s < std::size(kScalars); ++s)
    out.push_back({&g.res, kScalars[s].name, Type::f32, c.scalars[s].data(), 1});
  out.push_back({&g.res, "passes", Type::i32, c.passes.data(), 1});
  out.push_back({&g.res, "flags", Type::u32, c.flags.data(), 1});
  out.push_back({&g.res, "refused", Type::u8, c.refused.data(), 1});
  if (has_time) out.push_back({&g.res, "time", Type::f64, c.time.data(), 1});
  if (c.width > 0) {
    out.push_back({&g.chi, "chi", Type::f32, c.range[0].data(), c.width});
    out.push_back({&g.chi, "background", Type::f32, c.range[1].data(), c.width});
    out.push_back({&g.chikw, "chikw", Type::f32, c.range[2].data(), c.width});
    if (!k_shared) out.push_back({&g.chi, "k", Type::f32, c.range[3].data(), c.width});
  }
  for (std::size_t k = 0; k < std::size(kFtCurves); ++k)
    out.push_back({&g.ft, kFtCurves[k].name, Type::f32, c.ft[k].data(), kFtPoints});
  return out;
}

// Chunks gathered before their numbers are compressed together, and the
// threads that compress them (libhdf5 runs one call at a time, zlib does not).
constexpr std::size_t kGatherBatch = 16;
constexpr unsigned kGatherThreads = 8;

// Compresses every numeric chunk of `batch` on up to kGatherThreads
// threads; the result is the same whatever their number.
std::vector<std::vector<std::vector<unsigned char>>> filter_batch(
    std::span<const std::vector<NumericRows>> batch, std::span<const Chunk> chunks, hsize_t chunk_rows) {
  std::vector<std::pair<std::size_t, std::size_t>> jobs;
  std::vector<std::vector<std::vector<unsigned char>>> out(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    out[i].resize(batch[i].size());
    for (std::size_t j = 0; j < batch[i].size(); ++j) jobs.emplace_back(i, j);
  }
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::string error;
  const auto work = [&] {
    for (std::size_t job = next++; job < jobs.size(); job = next++) {
      const auto [i, j] = jobs[job];
      const NumericRows& r = batch[i][j];
      try {
        out[i][j] = filtered_chunk(r.type, r.data, chunks[i].n, chunk_rows, r.cols);
      } catch (const std::exception& e) {
        const std::lock_guard lock(mutex);
        if (error.empty()) error = e.what();
      }
    }
  };
  {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kGatherThreads);
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (!error.empty()) throw ResultsError(error);
  return out;
}

void write_texts(const Groups& g, const Chunk& c) {
  for (std::size_t t = 0; t < std::size(kTexts); ++t)
    write_text_rows(kTexts[t].group == "results" ? g.res : g.process, kTexts[t].name, c.first, c.texts[t]);
}

}  // namespace

PartHeader read_part_header(const fs::path& path) {
  const Node f = open_file(path, true);
  PartHeader p;
  for (const auto& [name, value] : header_texts(p.header)) *value = string_attribute(f, name);
  p.header.has_time = integer_attribute(f, "has_time") != 0;
  p.spectra = integer_attribute(f, "spectra");
  p.run = integer_attribute(f, "run");
  return p;
}

SpectrumResult empty_result() {
  SpectrumResult r;
  r.S = r.HR = r.HM = r.HN = r.R_peak = r.e0 = r.edge_step = kNaN;
  r.time = std::numeric_limits<double>::quiet_NaN();
  return r;
}

void write_part(const fs::path& path, std::uint64_t run, const SeriesHeader& header,
                std::size_t spectra, std::size_t first, std::span<const SpectrumResult> rows) {
  const std::size_t n = rows.size();
  const std::size_t w = width_of(rows);
  RemoveUnlessDone tmp{partial_name(path)};
  {
    const Node f = create_file(tmp.path);
    set_attribute(f, "run", run);
    set_attribute(f, "first", std::uint64_t{first});
    set_attribute(f, "count", std::uint64_t{n});
    set_attribute(f, "width", std::uint64_t{w});
    set_attribute(f, "spectra", std::uint64_t{spectra});
    set_attribute(f, "has_time", std::uint64_t{header.has_time ? 1u : 0u});
    for (const auto& [name, value] : header_texts(header)) set_attribute(f, name, *value);
    const auto column = [&](std::string_view name, Type type, const void* data) {
      create_dataset(f, name, type, {{n}, 0});
      write_rows(f, name, type, 0, n, 1, data);
    };
    const auto text = [&](std::string_view name, std::string SpectrumResult::*m) {
      std::vector<std::string> t;
      for (const SpectrumResult& r : rows) t.push_back(r.*m);
      create_dataset(f, name, Type::text, {{n}, 0});
      write_text_rows(f, name, 0, t);
    };
    for (const TextColumn& t : kTexts) text(t.name, t.member);
    for (const ScalarColumn& c : kScalars) {
      std::vector<float> v;
      for (const SpectrumResult& r : rows) v.push_back(r.*c.member);
      column(c.name, Type::f32, v.data());
    }
    std::vector<std::int32_t> passes;
    std::vector<std::uint32_t> flags;
    std::vector<std::uint8_t> refused;
    std::vector<double> time;
    for (const SpectrumResult& r : rows) {
      passes.push_back(r.passes);
      flags.push_back(r.flags);
      refused.push_back(r.refused ? 1 : 0);
      time.push_back(r.time);
    }
    column("passes", Type::i32, passes.data());
    column("flags", Type::u32, flags.data());
    column("refused", Type::u8, refused.data());
    column("time", Type::f64, time.data());
    for (const CurveColumn& c : kRangeCurves) {
      create_dataset(f, c.name, Type::f32, {{n, w}, 0});
      write_rows(f, c.name, Type::f32, 0, n, w, matrix_of(rows, c.member, w).data());
    }
    for (const CurveColumn& c : kFtCurves) {
      create_dataset(f, c.name, Type::f32, {{n, kFtPoints}, 0});
      write_rows(f, c.name, Type::f32, 0, n, kFtPoints, matrix_of(rows, c.member, kFtPoints).data());
    }
    // The grid of the widest row and the transform's R of one that ran.
    std::vector<float> k_grid, r(kFtPoints, kNaN);
    for (const SpectrumResult& row : rows) {
      if (row.k_grid.size() > k_grid.size()) k_grid = row.k_grid;
      if (!row.r.empty() && std::isnan(r[0])) std::copy_n(row.r.begin(), std::min(row.r.size(), kFtPoints), r.begin());
    }
    k_grid.resize(w, kNaN);
    create_dataset(f, "k_grid", Type::f32, {{w}, 0});
    write_rows(f, "k_grid", Type::f32, 0, w, 1, k_grid.data());
    create_dataset(f, "r", Type::f32, {{kFtPoints}, 0});
    write_rows(f, "r", Type::f32, 0, kFtPoints, 1, r.data());
    if (H5Fflush(f.id(), H5F_SCOPE_GLOBAL) < 0) f.fail("cannot flush", "");
  }
  tmp.done = true;
  rename_done(tmp.path, path);
}

std::optional<PartInfo> read_part_info(const fs::path& path, std::uint64_t run) {
  try {
    const Node f = open_file(path, true);
    if (integer_attribute(f, "run") != run) return std::nullopt;
    PartInfo p{path, integer_attribute(f, "first"), integer_attribute(f, "count")};
    if (p.count == 0) return std::nullopt;
    return p;
  } catch (const ResultsError&) {
    return std::nullopt;  // not one of ours, or damaged: its rows are done again
  }
}

std::vector<PartInfo> choose_parts(std::vector<PartInfo> found, std::size_t spectra,
                                   std::vector<std::pair<std::size_t, std::size_t>>& missing) {
  std::stable_sort(found.begin(), found.end(),
                   [](const PartInfo& a, const PartInfo& b) { return a.first < b.first; });
  std::vector<PartInfo> chosen;
  std::size_t covered = 0;  // rows [0, covered) are settled
  for (const PartInfo& p : found) {
    if (p.first < covered || p.first + p.count > spectra) continue;
    if (p.first > covered) missing.emplace_back(covered, p.first);
    chosen.push_back(p);
    covered = p.first + p.count;
  }
  if (covered < spectra) missing.emplace_back(covered, spectra);
  return chosen;
}

std::size_t gather(std::span<const PartInfo> parts, std::size_t spectra, const SeriesHeader& header,
                   const fs::path& out, const PrepRewrite& rewrite) {
  std::size_t refused = 0;
  const Survey s = survey(parts);
  RemoveUnlessDone tmp{partial_name(out)};
  {
    const Node root = create_file(tmp.path);
    write_layout(root, spectra, header, s);
    const Groups groups = open_groups(root);
    const hsize_t chunk_rows = std::min(kChunkSpectra, spectra);
    std::size_t p = 0;
    std::optional<OpenPart> open;
    for (std::size_t batch_first = 0; batch_first < spectra; batch_first += kChunkSpectra * kGatherBatch) {
      std::vector<Chunk> chunks;
      for (std::size_t first = batch_first; first < std::min(spectra, batch_first + kChunkSpectra * kGatherBatch);
           first += kChunkSpectra) {
        const std::size_t n = std::min(kChunkSpectra, spectra - first);
        Chunk& c = chunks.emplace_back(first, n, s.width);
        for (std::size_t row = first; row < first + n;) {
          while (p < parts.size() && parts[p].first + parts[p].count <= row) ++p;
          if (p == parts.size() || parts[p].first > row)
            throw ResultsError("Error writing file " + out.string() + ": no part holds spectrum " +
                               std::to_string(row));
          if (!open || open->first != parts[p].first) open = open_part(parts[p]);
          const std::size_t take = std::min(first + n, parts[p].first + parts[p].count) - row;
          fill(c, *open, row, row - first, take);
          row += take;
        }
        if (rewrite)
          for (std::string& prep : c.texts[kPrepText]) prep = rewrite(prep);
        refused += static_cast<std::size_t>(std::count(c.refused.begin(), c.refused.end(), 1));
      }
      std::vector<std::vector<NumericRows>> numeric;
      for (const Chunk& c : chunks) numeric.push_back(numeric_rows(groups, c, s.k_shared, header.has_time));
      const auto bytes = filter_batch(numeric, chunks, chunk_rows);
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        write_texts(groups, chunks[i]);
        for (std::size_t j = 0; j < numeric[i].size(); ++j)
          write_filtered_chunk(*numeric[i][j].group, numeric[i][j].name, chunks[i].first, bytes[i][j]);
      }
    }
    open.reset();
    if (H5Fflush(root.id(), H5F_SCOPE_GLOBAL) < 0) root.fail("cannot flush", "");
  }
  tmp.done = true;
  rename_done(tmp.path, out);
  return refused;
}

namespace {

std::atomic<bool> g_child_first{false};

// libhdf5 1.10 itself crashes on some damaged files before it can report
// them. Once a program has asked for it, each reading of a results file is
// done first in a forked child (the HDF5 reader's guard), and a child that
// dies makes the reading a refusal naming the file.
template <class Read>
auto child_first(const fs::path& file, Read read) {
  if (g_child_first.load()) {
    try {
      chiextract::beamline::hdf5::walk_in_child(file.string(), [&] { read(); }, chiextract::kHdf5ChildWalkBound);
    } catch (const chiextract::Refusal& e) {
      throw ResultsError(e.what());
    }
  }
  return read();
}

std::size_t spectra_in_here(const fs::path& file) {
  const Node f = open_file(file);
  if (!has_child(f, "entry") || !has_child(open_group(f, "entry"), "results"))
    throw ResultsError("Error reading file " + file.string() + ": it is not a results file (no /entry/results)");
  return dims_of(open_group(f, "entry/results"), "name").at(0);
}

SpectrumResult read_spectrum_result_here(const fs::path& file, std::size_t index) {
  const std::size_t n = spectra_in_here(file);
  if (index >= n)
    throw ResultsError("Error reading file " + file.string() + ": it holds spectra 0 to " +
                       std::to_string(n - 1) + ", not " + std::to_string(index));
  const Node f = open_file(file);
  const Node res = open_group(f, "entry/results");
  const Node chi = open_group(f, "entry/chi");
  const Node chikw = open_group(f, "entry/chikw");
  const Node ft = open_group(f, "entry/ft");
  SpectrumResult r = empty_result();
  const Node process = open_group(f, "entry/process");
  for (const TextColumn& t : kTexts)
    r.*t.member = read_text_rows(t.group == "results" ? res : process, t.name, index, 1).at(0);
  for (const ScalarColumn& c : kScalars) read_rows(res, c.name, Type::f32, index, 1, 1, &(r.*c.member));
  read_rows(res, "passes", Type::i32, index, 1, 1, &r.passes);
  read_rows(res, "flags", Type::u32, index, 1, 1, &r.flags);
  std::uint8_t refused = 0;
  read_rows(res, "refused", Type::u8, index, 1, 1, &refused);
  r.refused = refused != 0;
  if (has_child(res, "time")) read_rows(res, "time", Type::f64, index, 1, 1, &r.time);
  if (r.refused) return r;
  const std::size_t w = dims_of(chi, "chi").at(1);
  const auto row = [&](const Node& g, std::string_view name, std::size_t cols) {
    std::vector<float> v(cols);
    read_rows(g, name, Type::f32, index, 1, cols, v.data());
    return v;
  };
  const auto axis = [&](const Node& g, std::string_view name, std::size_t cols) {
    std::vector<float> v(cols);
    read_rows(g, name, Type::f32, 0, cols, 1, v.data());
    return v;
  };
  r.chi = row(chi, "chi", w);
  r.background = row(chi, "background", w);
  r.k = dims_of(chi, "k").size() == 2 ? row(chi, "k", w) : axis(chi, "k", w);
  r.chikw = row(chikw, "chikw", w);
  r.k_grid = axis(chikw, "k_grid", w);
  // The row's own points: those before the NaN that pads it.
  std::size_t nr = 0;
  while (nr < w && !std::isnan(r.chi[nr])) ++nr;
  for (auto* v : {&r.chi, &r.background, &r.k, &r.chikw, &r.k_grid}) v->resize(nr);
  r.r = axis(ft, "r", kFtPoints);
  r.ft_mod = row(ft, "ft_mod", kFtPoints);
  r.ft_re = row(ft, "ft_re", kFtPoints);
  r.ft_im = row(ft, "ft_im", kFtPoints);
  return r;
}

SeriesHeader read_header_here(const fs::path& file) {
  spectra_in_here(file);  // refuses a file that is not a results file
  const Node f = open_file(file);
  const Node process = open_group(f, "entry/process");
  SeriesHeader h;
  for (const auto& [name, value] : header_texts(h)) *value = read_text(process, name);
  h.has_time = has_child(open_group(f, "entry/results"), "time");
  return h;
}

ResultsTable read_results_table_here(const fs::path& file) {
  const std::size_t n = spectra_in_here(file);
  const Node f = open_file(file);
  const Node res = open_group(f, "entry/results");
  ResultsTable t;
  t.header = read_header_here(file);
  t.name = read_text_rows(res, "name", 0, n);
  t.message = read_text_rows(res, "message", 0, n);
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
  const std::size_t n = spectra_in_here(file);
  const Node f = open_file(file);
  const std::string path(dataset);
  const std::size_t slash = path.find('/');
  const Node group = open_group(f, "entry/" + path.substr(0, slash));
  const std::string name = path.substr(slash + 1);
  const std::vector<hsize_t> dims = dims_of(group, name);
  columns = dims.size() == 2 ? dims[1] : 0;
  const std::string axis_name = name == "ft_mod" ? "r" : "k";
  axis.clear();
  if (has_child(group, axis_name) && dims_of(group, axis_name).size() == 1) {
    axis.resize(dims_of(group, axis_name)[0]);
    read_rows(group, axis_name, Type::f32, 0, axis.size(), 1, axis.data());
  }
  rows = std::max<std::size_t>(1, std::min(rows, n));
  const std::size_t band = (n + rows - 1) / rows;
  rows = (n + band - 1) / band;
  std::vector<double> sum(rows * columns, 0.0);
  std::vector<std::uint32_t> count(rows * columns, 0);
  std::vector<float> block(kChunkSpectra * columns);
  for (std::size_t first = 0; first < n && columns > 0; first += kChunkSpectra) {
    const std::size_t m = std::min(kChunkSpectra, n - first);
    read_rows(group, name, Type::f32, first, m, columns, block.data());
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t c = 0; c < columns; ++c) {
        const float v = block[i * columns + c];
        if (std::isnan(v)) continue;
        const std::size_t at = ((first + i) / band) * columns + c;
        sum[at] += c < weights.size() ? static_cast<double>(v) * weights[c] : v;
        ++count[at];
      }
  }
  std::vector<float> map(rows * columns, kNaN);
  for (std::size_t i = 0; i < map.size(); ++i)
    if (count[i] > 0) map[i] = static_cast<float>(sum[i] / count[i]);
  return map;
}

}  // namespace

void read_results_in_child_first() { g_child_first.store(true); }

std::size_t spectra_in(const fs::path& file) {
  return child_first(file, [&] { return spectra_in_here(file); });
}

SpectrumResult read_spectrum_result(const fs::path& file, std::size_t index) {
  return child_first(file, [&] { return read_spectrum_result_here(file, index); });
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
  return child_first(file, [&] { return heat_map_here(file, dataset, rows, weights, columns, axis); });
}

}  // namespace chiextract::results
