// gather(): OUT.h5 made from the part files of a run, and its steps.
#include "results/gather_steps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "results/columns.hpp"
#include "results/e0_jump.hpp"
#include "results/filters.hpp"
#include "results/flags.hpp"
#include "results/h5.hpp"
#include "threads/ordered.hpp"
#include "results/part_file.hpp"
#include "results/results_file.hpp"
#include "results/staged_file.hpp"

namespace chiextract::results {

using threads::for_each_ordered;

namespace gathering {

namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::string_view kProgram = "chiextract";

// The texts of column `t` of a part read from `path`.
std::vector<std::string> part_texts(const fs::path& path, const std::pair<PartSummary, PartBody>& part, std::size_t t) {
  auto texts = column_texts(part.first, part.second, t);
  if (!texts)
    throw ResultsError("Error reading file " + path.string() + ": a damaged part (remove it and run again with --resume)");
  return std::move(*texts);
}

// The longest preparation record once rewritten (read from the parts'
// bodies: a rewrite may lengthen them).
std::size_t longest_rewritten(std::span<const PartInfo> parts, const PrepRewrite& rewrite) {
  // A rewritten text's length is known only by rewriting it, so each part is read whole here and
  // again in make_chunk().
  std::size_t longest = 0;
  for (const PartInfo& p : parts)
    for (const std::string& prep : part_texts(p.path, read_part_file(p.path), kPrepText))
      longest = std::max(longest, rewrite(prep).size());
  return longest;
}

}  // namespace

std::vector<PartSummary> summaries_of(std::span<const PartInfo> parts, const SeriesHeader& header) {
  std::vector<PartSummary> out;
  for (const PartInfo& p : parts) {
    auto part = read_part_summary(p.path, false);
    if (!part) throw ResultsError("Error reading file " + p.path.string() + ": it is not a sound part file");
    // The energy axis is written once for the series, so a part's rows can be copied under it only
    // when its grid is equal element for element.
    if (part->header.xanes_energy != header.xanes_energy)
      throw ResultsError("Error reading file " + p.path.string() +
                         ": a part whose XANES lie on another grid than the series' (remove it and run again)");
    out.push_back(std::move(*part));
  }
  return out;
}

// Draws what the layout needs from the summaries alone: the widest range, the longest texts, the
// axes and whether k can be stored once. e0_jump is left to the caller, who sets it before a chunk
// is made.
Survey survey_of(std::span<const PartSummary> summaries, const SeriesHeader& header) {
  Survey s;
  s.xanes = header.xanes_energy.size();
  bool r_found = false;
  for (const PartSummary& part : summaries) {
    s.refused += part.refused;
    for (std::size_t t = 0; t < kTextColumns; ++t) s.longest[t] = std::max<std::size_t>(s.longest[t], part.longest[t]);
    // A part with no range columns still counts for refused spectra and text lengths, taken above,
    // but has no axis to offer.
    if (part.width == 0) continue;
    if (!r_found) {
      s.r = part.r;
      r_found = true;
    }
    if (!part.k.empty()) {
      // Parts may end at different k: those of 300 and 320 points share it when the first 300
      // agree, and the longer is kept. One disagreement settles it for the series, as nothing here
      // sets k_shared back to true.
      if (!part.k_shared || !same_prefix(part.k, s.k)) s.k_shared = false;
      if (part.k.size() > s.k.size()) s.k = part.k;
    }
    // width and k_grid change together, so k_grid comes from the part whose width the file takes.
    // Among equal widths the first part's stays.
    if (part.width > s.width) {
      s.width = part.width;
      s.k_grid = part.k_grid;
    }
  }
  // write_layout() writes width values from k, so a shorter k would be read past its end; the
  // points added are NaN.
  s.k.resize(s.width, kNaN);
  return s;
}

std::vector<bool> e0_jumps_of(std::span<const PartSummary> summaries) {
  std::vector<float> e0;
  for (const PartSummary& part : summaries) e0.insert(e0.end(), part.e0.begin(), part.e0.end());
  return e0_jumps(e0);
}

namespace {

// The same floats, NaN equal to NaN.
bool same_floats(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && same_prefix(a, b);
}

}  // namespace

// Decides whether a file laid out from one survey can take the chunks of the other. Text columns
// are compared by their stored length, so longest texts that differ but give the same
// text_length() still agree; refused and e0_jump are not compared, since the layout does not
// depend on them.
bool same_layout(const Survey& a, const Survey& b) {
  for (std::size_t t = 0; t < kTextColumns; ++t)
    if (text_length(a.longest[t]) != text_length(b.longest[t])) return false;
  return a.width == b.width && a.xanes == b.xanes && a.k_shared == b.k_shared && same_floats(a.k, b.k) &&
         same_floats(a.k_grid, b.k_grid) && same_floats(a.r, b.r);
}

namespace {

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
  for (std::size_t t = 0; t < kTextColumns; ++t)
    create_text_dataset(kTexts[t].group == "results" ? res : process, kTexts[t].name,
                        text_length(s.longest[t]), rows_shape(spectra));
  // The loops here take stretches of kNumeric by index, so its order decides which group a column
  // is created in, while chunk_targets() opens it by the group its entry names; the two must
  // agree.
  for (std::size_t c = 0; c < kTimeColumn; ++c) create_dataset(res, kNumeric[c].name, kNumeric[c].type, rows_shape(spectra));
  set_dataset_attribute(res, "flags", "names", flag_names_by_bit());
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
  // A k that differs between rows cannot be an axis of the matrix; NeXus marks such a dimension
  // with a dot, and k becomes a matrix of the shape of chi.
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
  // r is empty when no part has a range, and the write below takes kFtPoints values.
  r.resize(kFtPoints, kNaN);
  create_dataset(ft, "r", Type::f32, {{kFtPoints}, 0});
  write_rows(ft, "r", Type::f32, 0, kFtPoints, 1, r.data());
  set_dataset_attribute(ft, "r", "units", "angstrom");
  for (std::size_t c = kFtColumns; c < kXanesColumns; ++c)
    create_dataset(ft, kNumeric[c].name, Type::f32, matrix_shape(spectra, kFtPoints));

  // numeric_written() drops the XANES columns on the same condition, so chunk_targets() does not
  // look for datasets left out here.
  if (s.xanes == 0) return;
  const std::string xanes_axes[] = {".", "energy"};
  Node xanes = create_group(entry, "xanes", "NXdata");
  set_attribute(xanes, "signal", "flat");
  set_attribute(xanes, "axes", xanes_axes);
  set_attribute(xanes, "grid", h.xanes_grid);
  create_dataset(xanes, "energy", Type::f64, {{s.xanes}, 0});
  write_rows(xanes, "energy", Type::f64, 0, s.xanes, 1, h.xanes_energy.data());
  set_dataset_attribute(xanes, "energy", "units", "eV");
  for (std::size_t c = kXanesColumns; c < kNumericColumns; ++c)
    create_dataset(xanes, kNumeric[c].name, Type::f32, matrix_shape(spectra, s.xanes));
}

}  // namespace

// Lists the columns that are written chunk by chunk; its order is that of the chunks in
// make_chunk() and of the datasets in chunk_targets().
std::vector<std::size_t> numeric_written(const Survey& s, bool has_time) {
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < kNumericColumns; ++c) {
    if (c == kTimeColumn && !has_time) continue;
    // A shared k has been written whole by write_layout(), and a width of 0 leaves range columns
    // without a byte to store.
    if (kNumeric[c].width == Width::range && (s.width == 0 || (c == kKColumn && s.k_shared))) continue;
    if (kNumeric[c].width == Width::xanes && s.xanes == 0) continue;
    out.push_back(c);
  }
  return out;
}

// Finds for each chunk the parts that hold its rows. The parts must be in row order, as p only
// moves forward; it stays on a part that runs into the next chunk. With chunks of 64 rows and
// parts of 100, chunk 1 (rows 64 to 127) takes part 0 up to row 99, moves to row 100, and takes
// part 1 up to row 127.
std::vector<ChunkPlan> plan_chunks(std::span<const PartInfo> parts, std::size_t spectra, const fs::path& out) {
  std::vector<ChunkPlan> plans;
  std::size_t p = 0;
  for (std::size_t first = 0; first < spectra; first += kChunkSpectra) {
    ChunkPlan& c = plans.emplace_back(ChunkPlan{first, std::min(kChunkSpectra, spectra - first), {}});
    for (std::size_t row = first; row < first + c.rows;) {
      while (p < parts.size() && parts[p].first + parts[p].count <= row) ++p;
      // Parts used up, or a part that starts past the row, both mean a hole in the series.
      if (p == parts.size() || parts[p].first > row)
        throw ResultsError("Error writing file " + out.string() + ": no part holds spectrum " + std::to_string(row));
      c.parts.push_back(p);
      row = std::min(first + c.rows, parts[p].first + parts[p].count);
    }
  }
  return plans;
}

namespace {

// The rows [first, first + rows) of numeric column `c`, from the parts
// that hold them, filtered as one chunk.
std::vector<unsigned char> numeric_chunk(const Making& m, const ChunkPlan& plan,
                                         std::span<std::pair<PartSummary, PartBody>> loaded, std::size_t c) {
  const NumericColumn& column = kNumeric[c];
  const std::size_t element = type_size(column.type);
  const std::size_t cols = columns_of(column.width, m.survey.width, m.survey.xanes);
  // The chunk starts as fill alone, so cells that no part reaches, beyond a narrower part's width
  // or past the last row, keep it: NaN for floats.
  std::vector<unsigned char> raw = padded_chunk(column.type, nullptr, 0, m.chunk_rows, cols);
  for (std::size_t p = 0; p < loaded.size(); ++p) {
    const PartSummary& s = loaded[p].first;
    const std::size_t part_cols = columns_of(column.width, s.chunk_width, m.survey.xanes);
    // Values of its own rows, or of a whole chunk to inflate.
    std::span<const unsigned char> values = loaded[p].second.numeric[c];
    std::optional<std::vector<unsigned char>> inflated;
    if (s.chunk_rows != 0) {
      inflated = inflate_unshuffle(values, element, s.chunk_rows * part_cols * element);
      if (!inflated)
        throw ResultsError("Error reading file " + m.parts[plan.parts[p]].path.string() +
                           ": a damaged part (remove it and run again with --resume)");
      values = *inflated;
    }
    const std::size_t from = std::max<std::size_t>(plan.first, s.first);
    const std::size_t to = std::min<std::size_t>(plan.first + plan.rows, s.first + s.count);
    // Offsets use each side's own width. An f32 part of 100 columns in a series of 120 copies 400
    // bytes into rows 480 bytes apart, and the last 20 cells stay NaN.
    const std::size_t row_bytes = std::min(cols, part_cols) * element;
    if (row_bytes == 0) continue;  // a part of refused spectra only holds no values of this column
    for (std::size_t row = from; row < to; ++row)
      std::memcpy(raw.data() + (row - plan.first) * cols * element, values.data() + (row - s.first) * part_cols * element,
                  row_bytes);
  }
  // e0_jump depends on rows of other parts, so it is added here to the flags the part stored,
  // whose other bits are kept. memcpy avoids reading the bytes through a pointer of another type.
  if (c == kFlagsColumn) {
    const std::uint32_t jump = flag_bit("e0_jump");
    for (std::size_t row = plan.first; row < plan.first + plan.rows; ++row)
      if (m.survey.e0_jump[row]) {
        std::uint32_t bits = 0;
        unsigned char* at = raw.data() + (row - plan.first) * sizeof bits;
        std::memcpy(&bits, at, sizeof bits);
        bits |= jump;
        std::memcpy(at, &bits, sizeof bits);
      }
  }
  return shuffle_deflate(raw, element);
}

// Whether a row of the chunk gets e0_jump added to its flags.
bool any_jump(const Making& m, const ChunkPlan& plan) {
  const auto from = m.survey.e0_jump.begin() + static_cast<std::ptrdiff_t>(plan.first);
  return std::find(from, from + static_cast<std::ptrdiff_t>(plan.rows), true) != from + static_cast<std::ptrdiff_t>(plan.rows);
}

// A chunk copied as its part holds it: it must inflate to its raw size,
// unless this process's workers made it.
void check_held(const Making& m, const ChunkPlan& plan, std::span<const unsigned char> stored,
                std::size_t raw_size) {
  if (!m.parts[plan.parts.front()].made_here && !inflates_to(stored, raw_size))
    throw ResultsError("Error reading file " + m.parts[plan.parts.front()].path.string() +
                       ": a damaged part (remove it and run again with --resume)");
}

}  // namespace

// Makes the filtered bytes of one chunk for each dataset: the texts in kTexts order, the spectrum
// numbers, then the columns of m.numeric. OutFile::write() pairs them with the targets by index
// alone, so chunk_targets() must change with it. A column is copied as the part stores it when
// that gives the same chunk, and is otherwise unpacked, joined and filtered anew.
std::vector<std::vector<unsigned char>> make_chunk(const Making& m, const ChunkPlan& plan) {
  std::vector<std::pair<PartSummary, PartBody>> loaded;
  for (const std::size_t p : plan.parts) loaded.push_back(read_part_file(m.parts[p].path));
  const PartSummary& only = loaded.front().first;
  // The part must span exactly the chunk's rows and be stored with the same padding: a last chunk
  // of 10 rows can be copied if its part padded it to m.chunk_rows. A part stored unfiltered has
  // chunk_rows 0 and does not match.
  const bool as_held = loaded.size() == 1 && only.first == plan.first && only.count == plan.rows &&
                       only.chunk_rows == m.chunk_rows;
  std::vector<std::vector<unsigned char>> out;
  for (std::size_t t = 0; t < kTextColumns; ++t) {
    const std::size_t length = text_length(m.survey.longest[t]);
    const bool rewritten = t == kPrepText && m.rewrite;
    // Strings of another length would put the texts after the first at wrong offsets, so such a
    // column is padded again.
    if (as_held && !rewritten && only.text_lengths[t] == length) {
      check_held(m, plan, loaded.front().second.text_chunks[t], m.chunk_rows * length);
      out.push_back(std::move(loaded.front().second.text_chunks[t]));
      continue;
    }
    std::vector<std::string> rows;
    for (std::size_t p = 0; p < loaded.size(); ++p) {
      const PartSummary& s = loaded[p].first;
      std::vector<std::string> texts = part_texts(m.parts[plan.parts[p]].path, loaded[p], t);
      const std::size_t from = std::max<std::size_t>(plan.first, s.first);
      const std::size_t to = std::min<std::size_t>(plan.first + plan.rows, s.first + s.count);
      for (std::size_t row = from; row < to; ++row) rows.push_back(std::move(texts[row - s.first]));
    }
    if (rewritten)
      for (std::string& prep : rows) prep = m.rewrite(prep);
    out.push_back(deflate_bytes(padded_texts(rows, length, m.chunk_rows)));
  }
  std::vector<std::int64_t> numbers(plan.rows);
  for (std::size_t i = 0; i < plan.rows; ++i) numbers[i] = static_cast<std::int64_t>(plan.first + i);
  out.push_back(shuffle_deflate(padded_chunk(Type::i64, numbers.data(), plan.rows, m.chunk_rows, 1), sizeof(std::int64_t)));
  for (const std::size_t c : m.numeric) {
    // A narrower part needs its rows widened with NaN, and a chunk with a jump needs its flags
    // changed; both go through numeric_chunk().
    if (as_held && (kNumeric[c].width != Width::range || only.chunk_width == m.survey.width) &&
        (c != kFlagsColumn || !any_jump(m, plan))) {
      check_held(m, plan, loaded.front().second.numeric[c],
                 m.chunk_rows * columns_of(kNumeric[c].width, only.chunk_width, m.survey.xanes) * type_size(kNumeric[c].type));
      out.push_back(std::move(loaded.front().second.numeric[c]));
    }
    else
      out.push_back(numeric_chunk(m, plan, loaded, c));
  }
  return out;
}

namespace {

// The datasets of OUT.h5 in make_chunk()'s order.
std::vector<Node> chunk_targets(const Node& root, std::span<const std::size_t> numeric) {
  const Node entry = open_group(root, "entry");
  const auto group = [&](std::string_view name) { return open_group(entry, name); };
  std::vector<Node> out;
  for (const TextColumn& t : kTexts) out.push_back(open_dataset(group(t.group), t.name));
  out.push_back(open_dataset(group("results"), "spectrum"));
  for (const std::size_t c : numeric) out.push_back(open_dataset(group(kNumeric[c].group), kNumeric[c].name));
  return out;
}

}  // namespace

OutFile::OutFile(const fs::path& out, std::size_t spectra, const SeriesHeader& header, const Survey& s,
                 std::span<const std::size_t> numeric)
    : out_(out), tmp_{partial_name(out)} {
  root_.emplace(create_file(tmp_.path));
  write_layout(*root_, spectra, header, s);
  targets_ = chunk_targets(*root_, numeric);
}

void OutFile::write(std::size_t first, std::span<const std::vector<unsigned char>> bytes) {
  h5::silence_errors();  // on whichever thread writes
  for (std::size_t d = 0; d < targets_.size(); ++d) write_filtered_chunk(targets_[d], first, bytes[d]);
}

void OutFile::finish() {
  h5::silence_errors();
  // A failed flush throws here, before the rename, so a file at out_ is not replaced by an
  // incomplete one.
  if (H5Fflush(root_->id(), H5F_SCOPE_GLOBAL) < 0) root_->fail("cannot flush", "");
  // By default libhdf5 keeps a file open while any object in it is open, so the datasets are
  // closed before root_, and both before the rename.
  targets_.clear();
  root_.reset();
  tmp_.done = true;
  rename_done(tmp_.path, out_);
}

void write_chunks(std::span<const ChunkPlan> plans, const Making& making, unsigned threads,
                  const std::function<OutFile&()>& file) {
  // Set by the last function passed below, which must have run before the first chunk is written.
  OutFile* out = nullptr;
  for_each_ordered(
      plans.size(), threads, threads * kChunksPerThread, [&](std::size_t i) { return make_chunk(making, plans[i]); },
      [&](std::size_t i, std::vector<std::vector<unsigned char>> bytes) { out->write(plans[i].first, bytes); },
      [&] { out = &file(); });
}

}  // namespace gathering

std::size_t gather(std::span<const PartInfo> parts, std::size_t spectra, const SeriesHeader& header,
                   const std::filesystem::path& out, unsigned threads, const PrepRewrite& rewrite) {
  using namespace gathering;
  const std::vector<PartSummary> summaries = summaries_of(parts, header);
  Survey s = survey_of(summaries, header);
  s.e0_jump = e0_jumps_of(summaries);
  // Set before the layout is made, as the string length of the dataset comes from it.
  if (rewrite) s.longest[kPrepText] = longest_rewritten(parts, rewrite);
  // A hole in the rows throws here, before a file is created.
  const std::vector<ChunkPlan> plans = plan_chunks(parts, spectra, out);
  const Making making{parts, s, numeric_written(s, header.has_time), std::min(kChunkSpectra, spectra), rewrite};
  // The file and its layout are made while the other threads make the
  // first chunks (the layout does not wait for the chunks nor they for it).
  std::optional<OutFile> file;
  // making.numeric serves both the datasets opened and the chunks made, which keeps their order
  // the same.
  write_chunks(plans, making, threads, [&]() -> OutFile& {
    return file.emplace(out, spectra, header, s, making.numeric);
  });
  file->finish();
  return s.refused;
}

}  // namespace chiextract::results
