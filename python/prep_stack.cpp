/*
 * Prepares a whole selection of an HDF5 series and lays the results out as NumPy arrays with one
 * row per spectrum. The calling thread does the reading and all work on Python objects, while a
 * helper thread hands the current block to the pool. A refused spectrum does not stop the run: it
 * keeps its row, marked and with its message. An E0 shared by the stack is settled before the pool
 * starts, because the workers all read the same options.
 */
#include "prep_stack.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "chiextract/hdf5.hpp"
#include "dicts.hpp"
#include "text.hpp"
#include "threads/thread_pool.hpp"

namespace chiextract::python {

using namespace pybind11::literals;

namespace {

using Outcome = std::variant<std::monostate, chiextract::Prepared, chiextract::Refusal>;

// One spectrum read, prepared: a spectrum without an EXAFS part (a XANES
// scan) is refused, as the batch refuses it, since it has nothing to reduce.
Outcome prepared_one(const chiextract::Hdf5Series& series, const chiextract::Hdf5Spectrum& s,
                     const chiextract::PrepOptions& options) {
  // Only a Refusal is turned into an outcome; another exception leaves this function and is not
  // tied to one spectrum.
  try {
    if (s.problem) throw chiextract::Refusal(*s.problem);
    chiextract::Prepared p = chiextract::prepare_hdf5(series, s, options);
    if (p.exafs_refused) throw chiextract::Refusal("Error: " + p.name + ": no EXAFS part: " + *p.exafs_refused);
    return p;
  } catch (const chiextract::Refusal& e) {
    return e;
  }
}

// A spectrum's record as a dict, None for a refused one.
py::object record_of(const Outcome& o, const py::object& loads) {
  const auto* p = std::get_if<chiextract::Prepared>(&o);
  return p ? loads(text(p->provenance)) : py::none();
}

// Every spectrum of the selection, and their records: blocks read in turn
// holding the GIL, each prepared on the threads without it while the next
// block is read and the records of the last one are made into dicts.
struct Stack {
  std::vector<Outcome> outcomes;
  py::list records;
};
// Each round overlaps three steps. With blocks of 100 and 250 spectra, while the pool prepares 100
// to 199 this thread reads 200 to 249 and turns the provenance of 0 to 99 into dicts; the call
// after the loop adds the last 50.
Stack prepared_all(const chiextract::Hdf5Series& series, const chiextract::PrepOptions& options,
                      unsigned threads) {
  // Sized before the pool starts, so each worker writes its own element and the vector never
  // moves: no lock is needed.
  Stack all{std::vector<Outcome>(series.size()), py::list()};
  const py::object loads = py::module_::import("json").attr("loads");
  std::size_t recorded = 0;
  const auto record_up_to = [&](std::size_t end) {
    for (; recorded < end; ++recorded) all.records.append(record_of(all.outcomes[recorded], loads));
  };
  std::optional<chiextract::Hdf5Block> block;
  if (series.size() > 0) block = series.read(0, chiextract::kHdf5BlockSpectra);
  while (block && !block->spectra.empty()) {
    const std::size_t first = block->first, count = block->spectra.size();
    std::exception_ptr failure;
    // Declared after `block` and `failure`, so if the read or the records below throw, the
    // jthread's destructor joins while both are still alive.
    std::jthread preparing([&] {
      try {
        std::atomic<bool> stop{false};
        chiextract::threads::each_index(count, threads, stop, [&](std::size_t i) {
          all.outcomes[first + i] = prepared_one(series, block->spectra[i], options);
        });
      } catch (...) {
        // An exception leaving a thread's function would terminate the process, so it is carried
        // over and rethrown after the join.
        failure = std::current_exception();
      }
    });
    std::optional<chiextract::Hdf5Block> next;
    if (first + count < series.size()) next = series.read(first + count, chiextract::kHdf5BlockSpectra);
    // Stops at `first`, since the outcomes from there on are still being written by the pool.
    record_up_to(first);
    {
      py::gil_scoped_release unlocked;
      preparing.join();
    }
    if (failure) std::rethrow_exception(failure);
    // Must follow the join, as the workers read their spectra from `block`.
    block = std::move(next);
  }
  record_up_to(series.size());
  return all;
}

// The index of the first spectrum that prepares, or none.
std::optional<std::size_t> first_prepared(const std::vector<Outcome>& done) {
  for (std::size_t i = 0; i < done.size(); ++i)
    if (std::holds_alternative<chiextract::Prepared>(done[i])) return i;
  return std::nullopt;
}

// A `cols` of 0 asks for a 1-D array of `rows` values.
template <class T>
py::array_t<T> filled(std::size_t rows, std::size_t cols, T value) {
  py::array_t<T> a = cols == 0 ? py::array_t<T>(static_cast<py::ssize_t>(rows))
                               : py::array_t<T>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
  std::fill(a.mutable_data(), a.mutable_data() + a.size(), value);
  return a;
}

// The outcomes as arrays, one row per spectrum: energy (E - E0) and mu
// padded with NaN past a spectrum's own points, NaN rows for a refusal.
py::dict stack_of(const chiextract::Hdf5Series& series, const std::vector<Outcome>& done, py::list records) {
  const std::size_t n = done.size();
  std::size_t width = 0;
  for (const Outcome& o : done)
    if (const auto* p = std::get_if<chiextract::Prepared>(&o)) width = std::max(width, p->spectrum.x.size());
  constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  py::array_t<float> energy = filled(n, width, kNaN32), mu = filled(n, width, kNaN32);
  py::array_t<double> e0 = filled(n, 0, kNaN), edge_step = filled(n, 0, kNaN);
  py::array_t<std::int32_t> points = filled<std::int32_t>(n, 0, 0);
  py::array_t<bool> refused = filled(n, 0, true);
  py::list names, messages, entries;
  py::array_t<std::int64_t> rows = filled<std::int64_t>(n, 0, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [entry, row] = series.locate(i);
    entries.append(text(entry));
    rows.mutable_data()[i] = static_cast<std::int64_t>(row);
    const auto* p = std::get_if<chiextract::Prepared>(&done[i]);
    // A slot that is not Prepared must hold a Refusal: std::get throws on an outcome that was
    // never filled.
    if (p == nullptr) {
      names.append(text(entry + ":" + std::to_string(row)));
      messages.append(text(std::get<chiextract::Refusal>(done[i]).what()));
      continue;
    }
    // Row i starts at i * width. With a width of 5 and i = 2, a spectrum of 3 points fills
    // elements 10 to 12 and leaves 13 and 14 as NaN.
    std::copy(p->spectrum.x.begin(), p->spectrum.x.end(), energy.mutable_data() + i * width);
    std::copy(p->spectrum.mu.begin(), p->spectrum.mu.end(), mu.mutable_data() + i * width);
    points.mutable_data()[i] = static_cast<std::int32_t>(p->spectrum.x.size());
    e0.mutable_data()[i] = p->e0;
    edge_step.mutable_data()[i] = p->edge_step;
    refused.mutable_data()[i] = false;
    names.append(text(p->name));
    std::string warnings;
    for (const std::string& w : p->warnings) warnings += (warnings.empty() ? "" : "; ") + w;
    messages.append(text(warnings));
  }
  return py::dict("energy"_a = energy, "mu"_a = mu, "points"_a = points, "e0"_a = e0, "edge_step"_a = edge_step,
                  "refused"_a = refused, "message"_a = messages, "name"_a = names, "entry"_a = entries,
                  "row"_a = rows, "provenance"_a = records);
}

}  // namespace

py::dict prep_stack(const std::filesystem::path& file, chiextract::PrepOptions options, const Hdf5Prep& h,
                    unsigned threads) {
  // hardware_concurrency may return 0 when the count is unknown, hence at least one thread.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const chiextract::Hdf5Series series = chiextract::Hdf5Series::open(file, options, h.selection);
  // Tries one spectrum at a time until one prepares, so refused ones at the start are passed over.
  // If none prepares, the options stay as they were. The chosen spectrum is prepared again with
  // the rest, now with this E0 given.
  if (h.e0_first)
    for (std::size_t i = 0; i < series.size(); ++i) {
      const chiextract::Hdf5Block block = series.read(i, 1);
      const Outcome o = prepared_one(series, block.spectra.at(0), options);
      if (const auto* p = std::get_if<chiextract::Prepared>(&o)) {
        options.e0 = p->e0;
        break;
      }
    }
  Stack all = prepared_all(series, options, threads);
  const std::vector<Outcome>& done = all.outcomes;
  const std::optional<std::size_t> first = first_prepared(done);
  // Only the records are moved out; `done` refers to the outcomes, which are still needed below.
  py::dict d = stack_of(series, done, std::move(all.records));
  py::object parameters = py::none();
  // Parameters stay None when every spectrum was refused. fname is dropped because the dict stands
  // for the stack, not for the one spectrum it came from.
  if (first) {
    py::dict par = parameters_dict(std::get<chiextract::Prepared>(done[*first]).parameters);
    PyDict_DelItemString(par.ptr(), "fname");
    parameters = par;
  }
  d["parameters"] = parameters;
  return d;
}

}  // namespace chiextract::python
