#include "tune/session.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>

#include "batch/batch_error.hpp"
#include "batch/csv.hpp"
#include "batch/job_list.hpp"
#include "batch/out_files.hpp"
#include "batch/summary.hpp"
#include "beamline/sha256.hpp"
#include "chiextract/series.hpp"
#include "io/format.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "results/results_file.hpp"
#include "tune/figure_data.hpp"

namespace chiextract::tune {

using detail::read_text_file;
using detail::shortest_text;
using detail::write_text;

namespace fs = std::filesystem;
using chiextract::Refusal;

namespace {

// The tables hold 7 significant digits: the run's own formula gives CHI.DAT
// to a few 1e-7 of chi's size, the other one misses by far more.
constexpr double kTableMatch = 1e-5;
constexpr std::string_view kListHeader = "spectrum,X1,X2,XX1,XX2,FLAT,KPOWER,S";

// A batch folder's spectra from its summary: refused first, then flagged,
// then the rest, each in the summary's order.
std::vector<Item> batch_items(const fs::path& out) {
  const fs::path summary = out / batch::kSummary;
  const std::string text = read_text_file(summary.string(), summary.string());
  std::vector<batch::CsvRecord> records;
  try {
    records = batch::read_csv(text, summary.string());
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  std::vector<Item> items;
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].fields.size() == 1 && records[i].fields[0].empty()) continue;
    const std::optional<batch::Row> row = batch::row_of(records[i].fields);
    if (!row || row->name.empty() || row->name.find('/') != std::string::npos ||
        row->name == "." || row->name == "..")
      throw Refusal("Error reading file " + summary.string() + ": line " +
                    std::to_string(records[i].line) + " is not a summary row");
    Item item;
    item.kind = Kind::batch_spectrum;
    item.batch = out;
    item.name = row->name;
    item.folder = out / row->name;
    item.path = (out / row->name).generic_string();
    item.status = row->status;
    item.flags = row->flags;
    item.message = row->message;
    items.push_back(std::move(item));
  }
  if (items.empty()) throw Refusal(summary.string() + " lists no spectrum");
  const auto rank = [](const Item& item) {
    return item.status != "ok" ? 0 : !item.flags.empty() ? 1 : 2;
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return rank(a) < rank(b); });
  return items;
}

// chiextract_norm when the folder's CHI.DAT is what it gives for this
// PARFILE and spectrum and chiextract's is not; else chiextract.
chiextract::Variant told_variant(const fs::path& folder, const chiextract::Parameters& par,
                                 const chiextract::Spectrum& spectrum) {
  if (!fs::exists(folder / "CHI.DAT")) return chiextract::Variant::difference;
  try {
    const chiextract::Reduction table = chiextract::read_run(folder);
    const auto misses = [&](chiextract::Variant v) {
      const chiextract::Reduction r = chiextract::reduce(par, spectrum, v);
      if (r.chi.size() != table.chi.size()) return true;
      double size = 0, miss = 0;
      for (std::size_t i = 0; i < r.chi.size(); ++i) {
        size = std::max(size, std::abs(static_cast<double>(r.chi[i])));
        miss = std::max(miss, std::abs(static_cast<double>(r.chi[i]) - table.chi[i]));
      }
      return miss > kTableMatch * size;
    };
    if (misses(chiextract::Variant::difference) && !misses(chiextract::Variant::normalised))
      return chiextract::Variant::normalised;
  } catch (const Refusal&) {
  }
  return chiextract::Variant::difference;
}

// A number typed into the control `name` (E0, a range's end).
double control_number(const std::string& text, std::string_view name) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    throw Refusal(std::string(name) + ": \"" + text + "\" is not a number");
  return v;
}

// True for a results file of chiextract-batch (OUT.h5): an HDF5 file with
// /entry/results.
bool is_results_file(const fs::path& file) {
  constexpr std::string_view kSignature = "\x89HDF\r\n\x1a\n";
  std::ifstream in(file, std::ios::binary);
  std::string head(kSignature.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != kSignature)
    return false;
  try {
    results::spectra_in(file);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The spectra of a results file, refused first, then flagged, each as
// OUT.h5/NAME.
std::vector<Item> results_items(const fs::path& file) {
  results::ResultsTable t;
  try {
    t = results::read_results_table(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  std::vector<Item> items;
  for (std::size_t i = 0; i < t.name.size(); ++i) {
    Item item;
    item.kind = Kind::results_spectrum;
    item.file = file;
    item.index = i;
    item.name = t.name[i];
    item.path = file.generic_string() + "/" + t.name[i];
    item.status = t.refused[i] ? "refused" : "ok";
    for (std::size_t b = 0; b < results::kFlagNames.size(); ++b)
      if (t.flags[i] & (1u << b)) item.flags += (item.flags.empty() ? "" : " ") + std::string(results::kFlagNames[b]);
    item.message = t.message[i];
    items.push_back(std::move(item));
  }
  if (items.empty()) throw Refusal(file.string() + " holds no spectrum");
  const auto rank = [](const Item& item) { return item.status != "ok" ? 0 : !item.flags.empty() ? 1 : 2; };
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return rank(a) < rank(b); });
  return items;
}

// A raw file prepared as chiextract-prep prepares one file: as a series of
// one scan, whose record the provenance holds.
chiextract::Prepared prepare_file(const fs::path& file, const chiextract::PrepOptions& options) {
  return chiextract::prepare_series({file}, options, chiextract::SeriesOptions{}).prepared;
}

Json refusal_json(const Refusal& e) {
  return Json{{"ok", false}, {"message", e.what()}, {"log", e.log()}, {"warnings", e.warnings()}};
}

Json values_json(const ValueTexts& texts) {
  Json v = Json::object();
  for (std::size_t i = 0; i < texts.size(); ++i) v[std::string(kValueNames[i])] = texts[i];
  return v;
}

}  // namespace

std::vector<Item> find_items(const std::vector<fs::path>& paths) {
  std::vector<Item> items;
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      if (fs::exists(p / batch::kSummary)) {
        std::vector<Item> spectra = batch_items(p);
        items.insert(items.end(), spectra.begin(), spectra.end());
      } else if (fs::exists(p / "PARFILE")) {
        items.push_back(Item{p.generic_string(), Kind::folder, p, {}, {}, {}, {}, {}, {}});
      } else {
        throw Refusal(p.string() +
                      ": a folder without a PARFILE (a prepared spectrum or a run) or a "
                      "summary.csv (a batch's output)");
      }
    } else if (fs::is_regular_file(p, ec)) {
      if (is_results_file(p)) {
        std::vector<Item> spectra = results_items(p);
        items.insert(items.end(), spectra.begin(), spectra.end());
        continue;
      }
      items.push_back(Item{p.generic_string(), Kind::raw, {}, p, {}, {}, {}, {}, {}});
    } else {
      throw Refusal(p.string() + ": no such file or folder");
    }
  }
  return items;
}

Session::Session(std::vector<Item> items, SessionOptions options)
    : items_(std::move(items)), options_(std::move(options)) {}

const Item* Session::find(std::string_view path) const {
  for (const Item& item : items_)
    if (item.path == path) return &item;
  return nullptr;
}

Session::Loaded& Session::loaded(const Item& item) {
  auto& slot = loaded_[item.path];
  if (slot) return *slot;
  auto l = std::make_unique<Loaded>();
  if (item.kind == Kind::results_spectrum) {
    const ResultsSource& source = results_source(item.file);
    if (item.index >= source.paths.size())
      throw Refusal(item.file.string() + ": its list holds " + std::to_string(source.paths.size()) +
                    " spectra, not the " + std::to_string(item.index + 1) + " it recorded");
    l->parameters = source.parameters[item.index];
    if (source.series) {
      const chiextract::Hdf5Block block = source.series->read(item.index, 1);
      const chiextract::Hdf5Spectrum& s = block.spectra.at(0);
      if (s.problem) throw Refusal(*s.problem);
      l->spectrum = chiextract::prepare_hdf5(*source.series, s, source.prep[item.index]).spectrum;
    } else {
      l->spectrum = chiextract::read_spectrum(source.paths[item.index]);
    }
    l->variant = options_.norm ? chiextract::Variant::normalised : source.variant;
  } else if (item.kind == Kind::raw) {
    l->prepared = prepare_file(item.file, options_.prep);
    l->first_e0 = l->prepared->e0;
    for (std::size_t i = 0; i < 2; ++i) {
      l->pre_shown[i] = shortest_text(l->prepared->pre_edge[i]);
      l->post_shown[i] = shortest_text(l->prepared->post_edge[i]);
    }
    l->spectrum = l->prepared->spectrum;
    l->parameters = l->prepared->parameters;
    if (options_.norm) l->variant = chiextract::Variant::normalised;
  } else {
    const fs::path parfile = item.folder / "PARFILE";
    l->parameters = chiextract::read_parfile(parfile);
    if (l->parameters.FNAME.empty())
      throw Refusal(parfile.string() + " names no spectrum file");
    l->spectrum = chiextract::read_spectrum(item.folder / l->parameters.FNAME);
    l->spectrum.source = l->parameters.FNAME;  // as the program in that folder names it
    l->variant = options_.norm ? chiextract::Variant::normalised
                               : told_variant(item.folder, l->parameters, l->spectrum);
  }
  slot = std::move(l);
  return *slot;
}

Session::PrepChoice Session::choice_of(const Loaded& l, const Controls& controls) {
  PrepChoice c;
  if (!controls.e0.empty()) {
    const double v = control_number(controls.e0, "E0");
    if (v != l.first_e0) c.e0 = v;
  }
  const auto range = [](const std::array<std::string, 2>& texts, const std::array<std::string, 2>& shown,
                        std::string_view name) -> std::optional<std::array<double, 2>> {
    if (texts == shown || (texts[0].empty() && texts[1].empty())) return std::nullopt;
    return std::array<double, 2>{control_number(texts[0], std::string(name) + "1"),
                                 control_number(texts[1], std::string(name) + "2")};
  };
  c.pre = range(controls.pre, l.pre_shown, "PRE");
  c.post = range(controls.post, l.post_shown, "POST");
  return c;
}

const chiextract::Prepared& Session::prepared(const Item& item, Loaded& l, const Controls& controls) {
  const PrepChoice c = choice_of(l, controls);
  if (c != l.made) {
    chiextract::PrepOptions opt = options_.prep;
    if (c.e0) opt.e0 = c.e0;
    if (c.pre) opt.pre_edge = c.pre;
    if (c.post) opt.post_edge = c.post;
    l.prepared = prepare_file(item.file, opt);
    l.made = c;
  }
  return *l.prepared;
}

Session::Run Session::run(const Item& item, const Controls& controls) {
  Loaded& l = loaded(item);
  const chiextract::Spectrum* spectrum = &l.spectrum;
  if (item.kind == Kind::raw) spectrum = &prepared(item, l, controls).spectrum;
  chiextract::Parameters par = parameters_of(l.parameters.FNAME, controls.values);
  chiextract::Reduction r = chiextract::reduce(par, *spectrum, l.variant);
  return Run{std::move(par), std::move(r), spectrum};
}

void Session::read_batch_list(const fs::path& batch) {
  if (std::find(lists_read_.begin(), lists_read_.end(), batch) != lists_read_.end()) return;
  lists_read_.push_back(batch);
  const fs::path list = batch / kBatchList;
  if (!fs::exists(list)) return;
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(read_text_file(list.string(), list.string()), list.string(), batch,
                               std::nullopt);
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  // Each row names a spectrum by the copy in its folder, OUT/NAME/FNAME.
  for (const Item& item : items_) {
    if (item.kind != Kind::batch_spectrum || item.batch != batch || saved_.count(item.path)) continue;
    for (const batch::Entry& e : entries) {
      const fs::path copy = fs::path(e.path);
      if (copy.parent_path().lexically_normal() == item.folder.lexically_normal()) {
        chiextract::Parameters par = e.par;
        par.FNAME = copy.filename().string();
        saved_[item.path] = std::move(par);
        break;
      }
    }
  }
}

Json Session::open(const Item& item) {
  const std::lock_guard lock(mutex_);
  try {
    if (item.kind == Kind::batch_spectrum) read_batch_list(item.batch);
    Loaded& l = loaded(item);
    const auto saved = saved_.find(item.path);
    const chiextract::Parameters& par = saved != saved_.end() ? saved->second : l.parameters;
    Controls controls{texts_of(par), {}};
    Json j{{"ok", true},
           {"path", item.path},
           {"kind", kind_name(item.kind)},
           {"program", l.variant == chiextract::Variant::normalised ? "chiextract_norm"
                                                                    : "chiextract"},
           {"scale", par.X2 > kScaleLimit ? "eV" : "k"},
           {"title", l.spectrum.title},
           {"fname", par.FNAME},
           {"values", values_json(controls.values)}};
    float xmax = 0;
    for (const float x : l.spectrum.x) xmax = std::max(xmax, x);
    j["xmax"] = xmax;
    if (l.prepared) {
      controls.e0 = shortest_text(l.first_e0);
      controls.pre = l.pre_shown;
      controls.post = l.post_shown;
      j["e0"] = controls.e0;
      j["pre"] = controls.pre;
      j["post"] = controls.post;
      float xmin = 0;
      for (const float x : l.spectrum.x) xmin = std::min(xmin, x);
      j["xmin"] = xmin;
    }
    try {
      const Run run = this->run(item, controls);
      j["reduction"] = figure_data(run.reduction, *run.spectrum);
    } catch (const Refusal& e) {
      j["reduction"] = refusal_json(e);
    }
    return j;
  } catch (const Refusal& e) {
    return refusal_json(e);
  }
}

Json Session::reduce(const Item& item, const Controls& controls) {
  const std::lock_guard lock(mutex_);
  try {
    const Run run = this->run(item, controls);
    return figure_data(run.reduction, *run.spectrum);
  } catch (const Refusal& e) {
    return refusal_json(e);
  }
}

Json Session::save(const Item& item, const Controls& controls) {
  const std::lock_guard lock(mutex_);
  try {
    Run run = this->run(item, controls);
    switch (item.kind) {
      case Kind::folder:
        write_text(item.folder, "PARFILE", chiextract::parfile_text(run.parameters));
        chiextract::write_run(run.reduction, item.folder);
        return Json{{"ok", true}, {"folder", item.folder.string()}};
      case Kind::raw: {
        // The preparation's record names the values chosen, so it is made
        // again with them (they are energies above the edge on that scale).
        Loaded& l = loaded(item);
        chiextract::Prepared p = *l.prepared;
        const chiextract::Parameters& par = run.parameters;
        if (par.X2 > kScaleLimit) {
          chiextract::PrepOptions opt = options_.prep;
          if (!controls.e0.empty()) opt.e0 = p.e0;
          const PrepChoice c = choice_of(l, controls);
          if (c.pre) opt.pre_edge = c.pre;
          if (c.post) opt.post_edge = c.post;
          opt.range = {par.X1, par.X2};
          opt.window = {par.XX1, par.XX2};
          opt.flat = par.FLAT;
          opt.kpower = par.KPOWER;
          opt.s = par.S;
          p = prepare_file(item.file, opt);
        }
        p.parameters = par;
        const fs::path dir = options_.output.empty() ? fs::path(".") : options_.output;
        chiextract::write_prepared(p, dir, /*force=*/true);
        chiextract::write_run(run.reduction, dir);
        return Json{{"ok", true}, {"folder", dir.string()}};
      }
      case Kind::batch_spectrum:
        return save_batch_list(item, run.parameters);
      case Kind::results_spectrum:
        return save_results_list(item, run.parameters);
    }
  } catch (const Refusal& e) {
    return refusal_json(e);
  }
  return Json{{"ok", false}, {"message", "unknown kind of spectrum"}};
}

const Session::ResultsSource& Session::results_source(const fs::path& file) {
  if (const auto it = sources_.find(file); it != sources_.end()) return it->second;
  results::SeriesHeader h;
  try {
    h = results::read_header(file);
  } catch (const std::exception& e) {
    throw Refusal(file.string() + ": " + e.what());
  }
  const Json selection = Json::parse(h.selection, nullptr, false);
  if (!selection.is_object()) throw Refusal(file.string() + ": it records no selection of its spectra");
  if (!selection.contains("list")) return sources_.emplace(file, hdf5_source(file, h, selection)).first->second;
  // The list as the batch was given it: from where it ran, else beside OUT.h5.
  fs::path list = h.source;
  if (list.is_relative() && !fs::exists(list)) list = file.parent_path() / h.source;
  const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(list);
  if (!sha)
    throw Refusal(file.string() + ": the list its spectra came from, " + h.source +
                  ", is gone (looked for " + list.string() + ")");
  if (*sha != h.source_sha256)
    throw Refusal(file.string() + ": the list its spectra came from, " + list.string() +
                  ", has changed since (sha256 " + *sha + ", recorded " + h.source_sha256 + ")");
  ResultsSource source;
  source.variant = h.variant == "normalised" ? chiextract::Variant::normalised : chiextract::Variant::difference;
  const std::size_t n = results::spectra_in(file);
  std::optional<chiextract::Parameters> shared;
  if (n > 0) shared = chiextract::parse_parfile(results::read_spectrum_result(file, 0).parfile, "PARFILE");
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(read_text_file(list.string(), list.string()), list.string(), list.parent_path(), shared);
  } catch (const batch::BatchError& e) {
    throw Refusal(e.what());
  }
  const std::vector<batch::Job> jobs = batch::make_jobs(std::move(entries));
  for (std::size_t i = 0; i < jobs.size() && i < n; ++i) {
    const results::SpectrumResult row = results::read_spectrum_result(file, i);
    if (jobs[i].name != row.name)
      throw Refusal(file.string() + ": spectrum " + std::to_string(i + 1) + " of its list is " + jobs[i].path +
                    ", not the " + row.name + " it recorded");
    chiextract::Parameters par = chiextract::parse_parfile(row.parfile, "PARFILE");
    source.paths.push_back(fs::absolute(jobs[i].path).lexically_normal().string());
    source.names.push_back(row.name);
    par.FNAME = fs::path(jobs[i].path).filename().string();
    source.parameters.push_back(std::move(par));
  }
  return sources_.emplace(file, std::move(source)).first->second;
}

Session::ResultsSource Session::hdf5_source(const fs::path& file, const results::SeriesHeader& h,
                                            const Json& selection) {
  // The series as the batch read it: from where it ran, else beside OUT.h5.
  fs::path series = h.source;
  if (!fs::exists(series)) series = file.parent_path() / h.source;
  const std::optional<std::string> sha = chiextract::beamline::sha256_file_hex(series);
  if (!sha)
    throw Refusal(file.string() + ": the HDF5 file its spectra came from, " + h.source + ", is gone (looked for " +
                  series.string() + ")");
  if (*sha != h.source_sha256)
    throw Refusal(file.string() + ": the HDF5 file its spectra came from, " + series.string() +
                  ", has changed since (sha256 " + *sha + ", recorded " + h.source_sha256 + ")");
  ResultsSource source;
  source.variant = h.variant == "normalised" ? chiextract::Variant::normalised : chiextract::Variant::difference;
  chiextract::PrepOptions recipe;
  recipe.energy = selection.value("energy", "");
  if (selection.contains("mu")) recipe.mu = selection["mu"].get<std::string>();
  if (selection.contains("trans")) recipe.trans = selection["trans"].get<std::array<std::string, 2>>();
  if (selection.contains("fluo")) recipe.fluo = selection["fluo"].get<std::array<std::string, 2>>();
  chiextract::Hdf5Selection sel;
  sel.entries = selection.value("entries", std::vector<std::string>{});
  sel.spectra = selection.value("spectra", "");
  sel.time = selection.value("time", "");
  source.series = chiextract::Hdf5Series::open(series, recipe, sel);
  const std::size_t n = std::min(results::spectra_in(file), source.series->size());
  for (std::size_t i = 0; i < n; ++i) {
    const results::SpectrumResult row = results::read_spectrum_result(file, i);
    // Each spectrum prepared with the options its record names (E0 among
    // them for --e0 first); a refused one, whose record is empty, with the
    // recipe alone.
    chiextract::PrepOptions opt = recipe;
    const Json record = Json::parse(row.prep, nullptr, false);
    if (record.is_object() && record.contains("options")) {
      const Json& o = record["options"];
      if (o.contains("e0")) opt.e0 = o["e0"].get<double>();
      if (o.contains("pre")) opt.pre_edge = o["pre"].get<std::array<double, 2>>();
      if (o.contains("post")) opt.post_edge = o["post"].get<std::array<double, 2>>();
      opt.raw = o.value("raw", false);
      opt.units = o.value("units", "");
      if (o.contains("dspacing")) opt.dspacing = o["dspacing"].get<double>();
      opt.name = o.value("name", "");
    }
    source.paths.push_back(series.string());
    source.names.push_back(row.name);
    source.parameters.push_back(chiextract::parse_parfile(row.parfile, "PARFILE"));
    source.prep.push_back(std::move(opt));
  }
  return source;
}

Json Session::save_results_list(const Item& item, const chiextract::Parameters& par) {
  saved_[item.path] = par;
  const ResultsSource& source = results_source(item.file);
  const fs::path dir = item.file.parent_path().empty() ? fs::path(".") : item.file.parent_path();
  if (source.series) {
    // A list names files, not the spectra of an HDF5 series: the batch runs
    // the series again with this one PARFILE.
    const std::string name = item.file.stem().string() + std::string(kResultsParfile);
    write_text(dir, name, chiextract::parfile_text(par));
    return Json{{"ok", true}, {"parfile", (dir / name).string()}};
  }
  // Every spectrum of the file, in its rows' order, by its file's full path.
  std::string text = std::string(kListHeader) + '\n';
  for (std::size_t i = 0; i < source.paths.size(); ++i) {
    const Item* other = find(item.file.generic_string() + "/" + source.names[i]);
    const auto s = other != nullptr ? saved_.find(other->path) : saved_.end();
    const ValueTexts t = texts_of(s != saved_.end() ? s->second : source.parameters[i]);
    std::vector<std::string> fields{source.paths[i]};
    fields.insert(fields.end(), t.begin(), t.end());
    text += batch::csv_record(fields);
  }
  const fs::path list = item.file.parent_path() / (item.file.stem().string() + std::string(kResultsList));
  write_text(list.parent_path().empty() ? fs::path(".") : list.parent_path(), list.filename().string(), text);
  return Json{{"ok", true}, {"list", list.string()}};
}

Json Session::save_batch_list(const Item& item, const chiextract::Parameters& par) {
  read_batch_list(item.batch);
  saved_[item.path] = par;
  // Every spectrum of the batch, in the summary's order, by the copy its
  // folder holds (relative to OUT, as --list reads it).
  const fs::path summary = item.batch / batch::kSummary;
  std::vector<std::string> order;
  for (const batch::CsvRecord& rec :
       batch::read_csv(read_text_file(summary.string(), summary.string()), summary.string()))
    if (const std::optional<batch::Row> row = batch::row_of(rec.fields); row && rec.line > 1)
      order.push_back(row->name);
  std::string text = std::string(kListHeader) + '\n';
  for (const std::string& name : order) {
    const Item* other = find((item.batch / name).generic_string());
    if (other == nullptr) continue;
    chiextract::Parameters p;
    if (const auto s = saved_.find(other->path); s != saved_.end()) {
      p = s->second;
    } else {
      try {
        p = chiextract::read_parfile(other->folder / "PARFILE");
      } catch (const Refusal&) {
        continue;  // a folder the batch could not fill has nothing to run again
      }
    }
    const ValueTexts t = texts_of(p);
    std::vector<std::string> fields{name + "/" + p.FNAME};
    fields.insert(fields.end(), t.begin(), t.end());
    text += batch::csv_record(fields);
  }
  write_text(item.batch, kBatchList, text);
  return Json{{"ok", true}, {"list", (item.batch / kBatchList).string()}};
}

}  // namespace chiextract::tune
