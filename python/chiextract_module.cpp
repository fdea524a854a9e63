// The Python module chiextract._chiextract: the library's reduce, readers
// and writers on numpy arrays, defined here. Inputs are checked at the edge
// (values, keywords, prep_options, prep_hdf5) and turned into the library's
// Parameters and Spectrum; the reduction itself is the library's, so the
// arrays hold the bits the programs' tables print.
#include "pybind.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "chiextract/athena.hpp"
#include "chiextract/chiextract.hpp"
#include "chiextract/export.hpp"
#include "chiextract/hdf5.hpp"
#include "chiextract/prep.hpp"
#include "chiextract/merge.hpp"
#include "driver/parameter_check.hpp"
#include "classes.hpp"
#include "components.hpp"
#include "dicts.hpp"
#include "docstrings.hpp"
#ifdef CHIEXTRACT_PYTHON_FIGURES
#include "figures.hpp"
#endif
#include "job.hpp"
#include "keywords.hpp"
#include "pool.hpp"
#include "prep_hdf5.hpp"
#include "prep_stack.hpp"
#include "prep_options.hpp"
#include "refused.hpp"
#include "stack.hpp"
#include "text.hpp"
#include "values.hpp"

using namespace pybind11::literals;
using namespace chiextract::python;
using chiextract::Reduction;
using chiextract::Refusal;
using chiextract::Variant;

namespace {

// A reduction as Python sees it, keeping the spectrum it reduced (for its
// figure in a notebook).
py::object with_spectrum(Reduction&& r, const chiextract::Spectrum& spectrum) {
  // The cast moves `r` into a new Python object, so the caller must not read it afterwards. The
  // attribute can be set because add_classes gives Reduction a `__dict__` (py::dynamic_attr);
  // without that this assignment would raise AttributeError. The spectrum arrives as a const
  // reference, which pybind11 copies here, so the Python object does not depend on the job it came
  // from.
  py::object out = py::cast(std::move(r));
  out.attr("_spectrum") = spectrum;
  return out;
}

}  // namespace

PYBIND11_MODULE(_chiextract, m) {
  m.doc() = "The chiextract reduction of X-ray absorption spectra on numpy arrays.";
  // Imported ahead of everything else so that an interpreter without numpy fails at `import
  // chiextract`, not at the first array a function makes.
  py::module_::import("numpy");
  m.attr("__version__") = std::string(chiextract::version());
  m.attr("MAX_POINTS") = chiextract::kMaxPoints;

  add_refused(m);
  // pybind11 writes a function's signature when m.def runs, so the classes are registered before
  // the functions below that take or return them; otherwise help(export) would show the C++ name
  // of Reduction.
  add_classes(m);
  add_components(m);
#ifdef CHIEXTRACT_PYTHON_FIGURES
  add_figures(m);
#endif
  // libhdf5 1.10 crashes on some damaged files rather than report them: the
  // module, as the programs do, lets a forked child walk an HDF5 file's
  // structure before this process reads it, so that a damaged file is
  // refused and the interpreter goes on.
  chiextract::walk_hdf5_in_child_first();

  m.def(
      "reduce",
      [](const py::args& args, const py::kwargs& kwargs) {
        // Positional and keyword arguments become one dict, from which both the settings (take,
        // require) and the two arrays are then read.
        const py::dict given = reduce_arguments(args, kwargs);
        Given g;
        take(g, given, "reduce: ", true);
        require(g, "reduce: ", "");
        const Job job = make_job(real_values(given["x"], "x"), real_values(given["mu"], "mu"), g.set);
        // Declared outside the block because the result has to outlive the unlocked scope, and
        // optional because there is nothing to put in it before the run.
        std::optional<Reduction> done;
        {
          // All Python objects have been turned into the job's own values by now, so other Python
          // threads may run during the reduction. The guard takes the lock back at the closing
          // brace, also when run_job throws; with_spectrum below makes Python objects and needs
          // it.
          py::gil_scoped_release unlocked;
          done = run_job(job);
        }
        return with_spectrum(std::move(*done), job.spectrum);
      },
      kReduceDoc);

  m.def(
      "reduce_many",
      [](const py::object& spectra, int threads, const py::kwargs& parameters) {
        // Checked before the casts to unsigned further down, where -1 would turn into a huge
        // thread count.
        if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
        Given common;
        // The keywords of the call are parsed once and handed to item_job with each spectrum.
        take(common, parameters, "", false);
        std::vector<Job> jobs;
        // A generator or other plain iterable is drained into a list, since the loop needs a
        // length and an index. reinterpret_borrow takes its own reference, so the temporary list
        // lives on in `items`.
        const py::sequence items = py::reinterpret_borrow<py::sequence>(
            PySequence_Check(spectra.ptr()) ? spectra : py::list(spectra));
        jobs.reserve(py::len(items));
        // All jobs are built before the first reduction starts, while the interpreter's lock is
        // held. An exception from item_job therefore ends the whole call with nothing reduced,
        // unlike a Refusal met during a run, which fills only its own place in the result.
        for (std::size_t i = 0; i < py::len(items); ++i) jobs.push_back(item_job(items[i], common, i));
        // hardware_concurrency() may return 0 when the count is unknown; the clamp on the next
        // line raises that to 1.
        unsigned n = threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
        // No more threads than jobs: threads=8 with 3 spectra gives 3. With no spectra the upper
        // bound is still 1, because std::clamp is undefined when its upper bound lies below its
        // lower one.
        n = std::clamp<unsigned>(n, 1, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
        std::vector<Outcome> done = run_all(jobs, n);
        py::list out(done.size());
        for (std::size_t i = 0; i < done.size(); ++i) {
          // Outcome i belongs to job i, which is how each result gets its own spectrum back. A
          // refused spectrum is returned as an object in its place instead of being raised, so the
          // others are kept and the list lines up with the input.
          if (auto* r = std::get_if<Reduction>(&done[i]))
            out[i] = with_spectrum(std::move(*r), jobs[i].spectrum);
          else
            out[i] = refused_object(std::get<Refusal>(done[i]));
        }
        return out;
      },
      kReduceManyDoc, "spectra"_a, "threads"_a = 0);

  m.def(
      "reduce_stack",
      [](const py::object& energy, const py::object& mu, double x1, double x2, double xx1, double xx2,
         double flat, int kpower, double s, bool norm, int threads) {
        if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
        // mu is read first because its number of rows is passed on to the reading of energy. The
        // -1 becomes the largest size_t, as there is no row count yet to hold mu to.
        std::vector<Values> mus = stack_rows(mu, "mu", static_cast<std::size_t>(-1), false);
        std::vector<Values> xs = stack_rows(energy, "energy", mus.size(), true);
        // The values go in by position, and `s` comes before `kpower` here, the reverse of the
        // lambda's parameters. A change to the order of fields in Settings has to be followed
        // here.
        Settings set{x1, x2, xx1, xx2, flat, s, kpower, norm, "", ""};
        std::vector<Job> jobs;
        jobs.reserve(mus.size());
        // A single energy row serves every spectrum, so it is copied into each job; with one row
        // per spectrum, each is used once and can be moved. After the loop the rows of mu, and
        // energy rows taken one by one, are moved from and must not be read.
        for (std::size_t i = 0; i < mus.size(); ++i)
          jobs.push_back(make_job(xs.size() == 1 ? xs.front() : std::move(xs[i]), std::move(mus[i]), set));
        unsigned n = threads > 0 ? static_cast<unsigned>(threads) : std::thread::hardware_concurrency();
        n = std::clamp<unsigned>(n, 1, static_cast<unsigned>(std::max<std::size_t>(jobs.size(), 1)));
        return stack_dict(run_all(jobs, n));
      },
      kReduceStackDoc, "energy"_a, "mu"_a, "x1"_a, "x2"_a, "xx1"_a, "xx2"_a, "flat"_a = 0.5,
      "kpower"_a = 2, "s"_a = 0.0, "norm"_a = false, "threads"_a = 0);

  // For reduce_stack on Dask arrays: the tables' width NR of an analysis
  // range, and the transform's rows.
  m.def(
      "_analysis_points",
      [](double x1, double x2) {
        // Only the two ends of the range are filled in. NR comes from the library's own parameter
        // check, so the rule for the number of points is not repeated in the binding.
        chiextract::detail::ParameterRecord record;
        record.X1 = real32(x1, "x1");
        record.X2 = real32(x2, "x2");
        return chiextract::detail::check_parameters(record).NR;
      },
      "x1"_a, "x2"_a);
  m.attr("_FT_ROWS") = chiextract::kFtRows;

  m.def(
      "read_spectrum",
      [](const std::filesystem::path& path) { return chiextract::read_spectrum(path); },
      "read_spectrum(path) -> Spectrum\n\n"
      "Reads a spectrum file as the programs do: the title in apostrophes, then\n"
      "one point a record (x: eV above the edge or k in 1/A; mu), at most 1000.\n"
      "Raises Refused with the program's message when the file cannot be read.",
      "path"_a);

  m.def(
      "read_parfile",
      [](const std::filesystem::path& path) {
        const chiextract::Parameters par = chiextract::read_parfile(path);
        // PyErr_WarnEx returns nonzero when the caller's filters turn warnings into errors. The
        // Python exception is then already set, and error_already_set carries it out unchanged
        // instead of returning the dict.
        for (const std::string& w : par.warnings)
          if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) != 0) throw py::error_already_set();
        return parameters_dict(par);
      },
      "read_parfile(path) -> dict\n\n"
      "Reads a PARFILE as the programs do and returns its eight values under\n"
      "the names reduce takes: fname, x1, x2, xx1, xx2 (eV above the edge or\n"
      "k in 1/A), flat, kpower, s; so reduce(sp.x, sp.mu, title=sp.title,\n"
      "**read_parfile(path)) is the program's run. Raises Refused with the\n"
      "program's message, naming path, when the file cannot be read; values\n"
      "beyond the eight (a decimal comma) give a UserWarning.",
      "path"_a);

  m.def(
      "prep",
      [](const py::object& paths, const py::kwargs& given) {
        const std::vector<std::filesystem::path> files = prep_paths(paths);
        py::dict options = py::dict(given);
        // This call comes before prep_options in both branches below, and prep_options is then
        // given the same `options` dict. Keep the order when adding a keyword.
        const Hdf5Prep h5 = hdf5_options(options);
        // An HDF5 file is finished inside this branch, by prep_stack or prep_hdf5. The keys
        // `scans`, `scans_used` and `points_dropped` set at the end of this function are for the
        // other formats only.
        if (hdf5_path(files)) {
          const PrepSettings settings = prep_options(py::kwargs(options));
          // libhdf5 is not thread-safe: its calls are made holding the
          // interpreter's lock, so no other thread of this process is in it
          // meanwhile (two prep calls, or h5py, which holds the lock too),
          // and the walk of the file in a child (see below) forks a libhdf5
          // that no thread is inside.
          if (h5.stack()) return prep_stack(files.front(), settings.prep, h5, h5.threads);
          return prepared_dict(prep_hdf5(files.front(), settings.prep, h5));
        }
        // Past this point nothing reads `h5`, so its options are refused instead of being dropped
        // without a word.
        if (h5.any)
          throw Refusal("Error: entry, spectra, spectrum, threads and e0='first' are for an HDF5 file of many spectra");
        const PrepSettings settings = prep_options(py::kwargs(options));
        // One holder for both routes below: an Athena group fills in its `prepared` part and
        // counts as one scan, so the dict is built by the same code either way.
        chiextract::PreparedMerge prepared;
        if (settings.group) {
          const chiextract::MergeOptions& s = settings.merge;
          // Only files.front() is passed on for a group, so further paths would go unread.
          if (files.size() != 1) throw py::value_error("prep: group takes one Athena project");
          // prepare_athena_group is not given settings.merge, so a merge option set to something
          // other than its default would have no effect; it is refused instead.
          if (s.scan != 0 || s.ref || s.align || s.shift != 0 || s.deglitch || s.drop_outliers || !s.remove.empty())
            throw py::value_error("prep: scan, ref, align, shift, deglitch, drop_outliers and remove are for "
                                  "scans of text files, not a group of an Athena project");
          // From here to the end of the branch only C++ values are used. The lock is back at the
          // closing brace, before prepared_dict makes Python objects.
          py::gil_scoped_release unlocked;
          prepared.prepared = chiextract::prepare_athena_group(files.front(), *settings.group, settings.prep);
          prepared.scans_used = 1;
        } else {
          py::gil_scoped_release unlocked;
          prepared = chiextract::prepare_merge(files, settings.prep, settings.merge);
        }
        // Only the inner Prepared is moved from; scans_used and points_dropped are separate fields
        // of the merge and are still read below.
        py::dict d = prepared_dict(std::move(prepared.prepared));
        const py::dict record = d["provenance"];
        // The scans are lifted out of the provenance record for convenience. A record without them
        // gives an empty list, so the key is present whichever route was taken.
        d["scans"] = record.contains("scans") ? py::object(record["scans"]) : py::object(py::list());
        d["scans_used"] = prepared.scans_used;
        d["points_dropped"] = prepared.points_dropped;
        return d;
      },
      kPrepDoc, "path"_a);

  m.def(
      "read_athena",
      [](const std::filesystem::path& path) {
        // Held outside the unlocked block, since the groups are filled without the lock but turned
        // into Python objects with it.
        std::vector<chiextract::AthenaGroup> groups;
        {
          py::gil_scoped_release unlocked;
          groups = chiextract::read_athena(path);
        }
        const py::object loads = py::module_::import("json").attr("loads");
        py::list out;
        for (const chiextract::AthenaGroup& g : groups) {
          const auto doubles = [](const std::vector<double>& v) {
            // With no owner given, array_t copies the numbers. That is needed here because
            // `groups` is destroyed when the function returns.
            return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
          };
          out.append(py::dict("index"_a = g.index, "label"_a = text(g.label), "id"_a = text(g.id),
                              "kind"_a = g.kind, "energy"_a = doubles(g.energy), "mu"_a = doubles(g.mu),
                              "e0"_a = optional_float(g.e0), "eshift"_a = g.eshift,
                              "step"_a = optional_float(g.step), "fixstep"_a = g.fixstep,
                              "nnorm"_a = optional_float(g.nnorm), "args"_a = loads(text(g.args_json))));
        }
        return out;
      },
      "read_athena(path) -> list of dict\n\n"
      "Reads an Athena project file (gzip-compressed or plain; the Perl form of\n"
      "Athena and Demeter or the JSON form) and returns its groups in file\n"
      "order, each a dict: 'index' (from 1), 'label', 'id' (Athena's key),\n"
      "'kind' ('mu', 'xanes', 'chi' or 'other', from the group's flags),\n"
      "'energy' (the stored x plus 'eshift', eV; k for a chi group), 'mu' (the\n"
      "stored y), 'e0' (bkg_e0, or None), 'eshift' (bkg_eshift, eV), 'step'\n"
      "(the edge step stored, bkg_step; 1 for mu normalised already, is_nor;\n"
      "or None), 'fixstep' (whether that step is fixed), 'nnorm' (bkg_nnorm,\n"
      "the post-edge curve's terms, or None) and 'args' (every @args value as\n"
      "stored, strings or numbers). prep(path, group=...) prepares one as its\n"
      "owner normalised it. Raises Refused naming the file and the group when\n"
      "the project cannot be read.",
      "path"_a);

  m.def(
      "export",
      [](const Reduction& r, const std::filesystem::path& path, const py::object& provenance,
         const py::object& norm) {
        // Stays empty when provenance is None. A dict is serialised by json.dumps; anything else
        // goes through bytes_of as JSON text.
        std::optional<std::string> json;
        if (py::isinstance<py::dict>(provenance))
          json = py::module_::import("json").attr("dumps")(provenance).cast<std::string>();
        else if (!provenance.is_none())
          json = bytes_of(provenance, "provenance");
        chiextract::ExportOptions options;
        // With norm=None the variant in `options` is left as ExportOptions sets it; True and False
        // choose it explicitly.
        if (!norm.is_none())
          options.variant = norm.cast<bool>() ? Variant::normalised : Variant::difference;
        std::filesystem::path stem = path;
        // Only these two endings are removed: `foil.chi` becomes `foil`, while `foil.v2` keeps its
        // ending, since a dot may be part of the name. The comparison minds case, so `foil.CHI` is
        // kept whole.
        if (stem.extension() == ".chi" || stem.extension() == ".chir") stem.replace_extension();
        const std::string name = stem.filename().string();
        // A path ending in a separator, such as `out/`, has an empty file name.
        if (name.empty()) throw py::value_error("export: the path names no file");
        // Released only now because the conversions of `provenance` and `norm` above work on
        // Python objects.
        py::gil_scoped_release unlocked;
        // A bare `foil.chi` has an empty parent path, so the current directory is named as "."
        // explicitly.
        chiextract::write_export(r, stem.parent_path().empty() ? "." : stem.parent_path(), name,
                                 json, options);
      },
      "export(reduction, path, provenance=None, norm=None)\n\n"
      "Writes path.chi (k chi chik chik2 chik3 window, over the analysis\n"
      "range; k in 1/A) and path.chir (r chir_re chir_im chir_mag; r in A), the\n"
      "commented column files chiextract-export writes, for fitting programs.\n"
      "provenance: the dict prep returns as 'provenance' (or its JSON text),\n"
      "whose sources, E0, edge step and shifts go into the header. norm: which\n"
      "program made a reduction read back with read_run (True for\n"
      "chiextract_norm). Raises Refused when a file cannot be written.",
      "reduction"_a, "path"_a, "provenance"_a = py::none(), "norm"_a = py::none());

  m.def(
      "read_run",
      [](const std::filesystem::path& dir) { return chiextract::read_run(dir); },
      "read_run(dir) -> Reduction\n\n"
      "Reads a finished run folder back (HISTORY.DAT, FT.DAT, CHI.DAT,\n"
      "CHIKN.DAT, BGR.DAT, and PARFILE when present). The values are those the\n"
      "tables print (7 digits), not the bits of the reduction; norm is None.\n"
      "Raises Refused naming the file when a file is missing or not of the\n"
      "programs' shape.",
      "dir"_a);

  m.def(
      "write_run",
      [](const Reduction& r, const std::filesystem::path& dir) {
        // `r` refers to the data inside the caller's Python object, which the call keeps alive
        // while the lock is released. Its properties are read-only, so ordinary attribute use in
        // another thread does not alter those fields meanwhile.
        py::gil_scoped_release unlocked;
        chiextract::write_run(r, dir);
      },
      "write_run(reduction, dir)\n\n"
      "Writes HISTORY.DAT, FT.DAT, CHI.DAT, CHIKN.DAT, BGR.DAT and console.txt\n"
      "into the existing folder dir, byte for byte as the program leaves them,\n"
      "each under a temporary name renamed when complete. Raises Refused\n"
      "(\"Error writing file ...\") when a file cannot be written.",
      "reduction"_a, "dir"_a);
}
