/*
 * Turns the page's control texts into a reduction of one spectrum and writes the outcome back to
 * disk. open(), reduce() and save() take mutex_ and go through run(): loaded() reads an item's
 * files once and keeps them in loaded_, prepared() makes a raw file's spectrum again when E0 or a
 * range has moved, and the typed values become the parameters to reduce with. Answers leave as
 * JSON, and a Refusal thrown on the way becomes one too. The private helpers rely on the caller's
 * lock, since one thread cannot lock a std::mutex twice.
 */
#include "tune/session.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "chiextract/athena.hpp"
#include "chiextract/merge.hpp"
#include "io/fields.hpp"
#include "io/output_files.hpp"
#include "tune/figure_data.hpp"

namespace chiextract::tune {

using detail::shortest_text;
using detail::write_text;

namespace fs = std::filesystem;
using chiextract::Refusal;

namespace {

// The tables hold 7 significant digits: the run's own formula gives CHI.DAT
// to a few 1e-7 of chi's size, the other one misses by far more.
constexpr double kTableMatch = 1e-5;

// chiextract_norm when the folder's CHI.DAT is what it gives for this
// PARFILE and spectrum and chiextract's is not; else chiextract.
chiextract::Variant told_variant(const fs::path& folder, const chiextract::Parameters& par,
                                 const chiextract::Spectrum& spectrum) {
  if (!fs::exists(folder / "CHI.DAT")) return chiextract::Variant::difference;
  try {
    const chiextract::Reduction table = chiextract::read_run(folder);
    // True when the variant does not reproduce the table: another number of points, or a largest
    // deviation above kTableMatch times the largest |chi|. With a peak of 2.0 the limit is 2e-5,
    // so a deviation of 1e-5 matches and one of 3e-5 does not.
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
    // When the plain variant fits, the second reduction is skipped; when neither fits, the default
    // stands. A Refusal from the table or a reduction also falls through to the default, so an
    // unreadable earlier run does not keep the folder from opening.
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
  // from_chars stops at the first character it cannot use, so the end is checked too: "7112eV"
  // parses as 7112 but is refused. An empty text fails with an error code, and "inf" or "nan"
  // parse but fail isfinite.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    throw Refusal(std::string(name) + ": \"" + text + "\" is not a number");
  return v;
}

// A raw file prepared as chiextract-prep prepares one file: as a series of
// one scan, whose record the provenance holds; with `group`, that group of
// an Athena project, as --group prepares it.
chiextract::Prepared prepare_file(const fs::path& file, const chiextract::PrepOptions& options,
                                  const std::string& group) {
  if (!group.empty()) return chiextract::prepare_athena_group(file, group, options);
  return chiextract::prepare_merge({file}, options, chiextract::MergeOptions{}).prepared;
}

// Keeps the log and warnings, which the server's own catch of std::exception would drop.
Json refusal_json(const Refusal& e) {
  return Json{{"ok", false}, {"message", e.what()}, {"log", e.log()}, {"warnings", e.warnings()}};
}

// The values stay texts under their control names, the form controls_of() reads back.
Json values_json(const ValueTexts& texts) {
  Json v = Json::object();
  for (std::size_t i = 0; i < texts.size(); ++i) v[std::string(kValueNames[i])] = texts[i];
  return v;
}

}  // namespace

Session::Session(std::vector<Item> items, SessionOptions options)
    : items_(std::move(items)), options_(std::move(options)) {}

const Item* Session::find(std::string_view path) const {
  // Compares the text exactly, without normalising the path. The pointer refers into items_, so it
  // holds only while that vector is left unchanged.
  for (const Item& item : items_)
    if (item.path == path) return &item;
  return nullptr;
}

Session::Loaded& Session::loaded(const Item& item) {
  // The slot is created null and filled only after everything was read. A Refusal halfway leaves
  // it null, so the next request tries the files again instead of finding a partial entry.
  auto& slot = loaded_[item.path];
  if (slot) return *slot;
  auto l = std::make_unique<Loaded>();
  if (item.kind == Kind::results_spectrum) {
    load_results_row(item, *l);
  } else if (item.kind == Kind::raw) {
    // Made with the command line's options alone, which is what a default-constructed `made`
    // stands for. The E0 and range texts recorded here are what choice_of() later compares the
    // controls with.
    l->prepared = prepare_file(item.file, options_.prep, options_.group);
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
    // E0 is compared as a number, so "7112.0" is no choice when the first E0 was 7112.
    if (v != l.first_e0) c.e0 = v;
  }
  const auto range = [](const std::array<std::string, 2>& texts, const std::array<std::string, 2>& shown,
                        std::string_view name) -> std::optional<std::array<double, 2>> {
    // Ranges are compared as texts: "-150.0" against a shown "-150" counts as a choice. With just
    // one end empty the range goes on to control_number(), which refuses the empty text.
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
    // Starts from the command line's options, not from the previous choice, so putting a control
    // back restores the original preparation.
    chiextract::PrepOptions opt = options_.prep;
    if (c.e0) opt.e0 = c.e0;
    if (c.pre) opt.pre_edge = c.pre;
    if (c.post) opt.post_edge = c.post;
    l.prepared = prepare_file(item.file, opt, options_.group);
    // Set only once the preparation has succeeded. After a Refusal both `prepared` and `made` keep
    // their old, matching values.
    l.made = c;
  }
  return *l.prepared;
}

Session::Run Session::run(const Item& item, const Controls& controls) {
  Loaded& l = loaded(item);
  const chiextract::Spectrum* spectrum = &l.spectrum;
  // The pointer leads into the cached entry, whose preparation a later request may replace; a Run
  // must be used up under the same lock.
  if (item.kind == Kind::raw) spectrum = &prepared(item, l, controls).spectrum;
  chiextract::Parameters par = parameters_of(l.parameters.FNAME, controls.values);
  chiextract::Reduction r = chiextract::reduce(par, *spectrum, l.variant);
  return Run{std::move(par), std::move(r), spectrum};
}

Json Session::open(const Item& item) {
  const std::lock_guard lock(mutex_);
  try {
    // Has to come before the lookup in saved_, which would otherwise miss parameters saved by an
    // earlier session.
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
    // Starting from 0 means xmax is never negative, and xmin below never positive: x from -150 to
    // 800 gives -150 and 800, x from 20 to 800 gives 0 and 800.
    float xmax = 0;
    for (const float x : l.spectrum.x) xmax = std::max(xmax, x);
    j["xmax"] = xmax;
    if (l.prepared) {
      // The controls start as the first preparation showed them, even if a later request moved
      // them; run() then prepares the file again when `made` differs.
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
    // Caught separately from the outer try, so a refused reduction still reaches the page with its
    // controls, and the user can change them.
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
    // Reduces before any file is written, so refused controls leave the folder as it was.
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
        // run() has just brought the cached preparation in line with these controls. A copy is
        // changed here, which leaves the cache and its `made` consistent for the next request.
        chiextract::Prepared p = *l.prepared;
        const chiextract::Parameters& par = run.parameters;
        if (par.X2 > kScaleLimit) {
          chiextract::PrepOptions opt = options_.prep;
          // Takes the E0 of the current preparation, whether moved or as first found, so making it
          // again uses that same edge.
          if (!controls.e0.empty()) opt.e0 = p.e0;
          const PrepChoice c = choice_of(l, controls);
          if (c.pre) opt.pre_edge = c.pre;
          if (c.post) opt.post_edge = c.post;
          opt.range = {par.X1, par.X2};
          opt.window = {par.XX1, par.XX2};
          opt.flat = par.FLAT;
          opt.kpower = par.KPOWER;
          opt.s = par.S;
          p = prepare_file(item.file, opt, options_.group);
        }
        // Puts the reduced parameters in place of the preparation's own, so the PARFILE written
        // matches the run's files beside it.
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

}  // namespace chiextract::tune
