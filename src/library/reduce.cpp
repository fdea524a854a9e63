// One whole run in memory: the programs' stages on one RunData, the log
// kept in memory and handed line by line to the caller's sink.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <type_traits>

#include "chiextract/chiextract.hpp"
#include "driver/chi_formula.hpp"
#include "driver/drift.hpp"
#include "driver/run_data.hpp"
#include "driver/stages.hpp"
#include "io/fields.hpp"
#include "io/lines.hpp"
#include "io/output_files.hpp"
#include "io/records.hpp"
#include "io/run_error.hpp"

namespace chiextract {

using detail::AnalysisSetUp;
using detail::ChiFormula;
using detail::RunData;
using detail::RunError;
using detail::RunLog;
using detail::console_lines;
using detail::console_title_line;
using detail::kConsoleStart;
using detail::kConsoleStop;
using detail::evaluate_transform;
using detail::fit_fixed_background;
using detail::fixed_text;
using detail::kChiDifference;
using detail::kChiNormalised;
using detail::log_line;
using detail::prepare_fits;
using detail::range_header;
using detail::run_parameters;
using detail::search_smoothing;
using detail::set_up_analysis;
using detail::shortest_text;
using detail::store_spectrum;
using detail::text_lines;
using detail::TransformWork;
using detail::window_header;

namespace {

// The transform's point i lies at R = i pi/(2048 x 0.0625) = i pi/128 A:
// its phase 2 pi i j/2048 is 2 k R at k = j x 0.0625.
constexpr float kRDivisor = kTransformPoints * kGridStep;
static_assert(kRDivisor == 128.0f);
// Room for the log of a long search, so that logging a pass allocates
// nothing: a pass logs at most 118 characters.
constexpr std::size_t kLogReserve = 32 * 1024;
constexpr std::size_t kPassReserve = 256;
constexpr const char* kInMemory = "(in memory)";

void forward_warning(std::string line, const LogSink& sink, std::vector<std::string>& warnings) {
  if (sink.warning) sink.warning(line);
  warnings.push_back(std::move(line));
}

// Each line of the set-up's warnings to the reduction and the sink.
void forward_warnings(const std::string& text, const LogSink& sink,
                      std::vector<std::string>& warnings) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) forward_warning(std::move(line), sink, warnings);
}

// What the reading warned of, added to a refusal of the search: a search
// that does not settle is most often a spectrum read wrongly.
std::string with_reading_warnings(const std::string& message, const Spectrum& spectrum) {
  std::string text = message;
  for (const std::string& w : spectrum.warnings)
    text += "; the reading warned: " + (w.starts_with("Warning: ") ? w.substr(9) : w);
  return text;
}

// The note after a fit whose low-R level stays far above the search's aim,
// naming the cause it can see: a normalised absorption that drifts.
std::optional<std::string> low_r_note(const std::vector<Pass>& passes, const AnalysisSetUp& setup) {
  const auto last = std::find_if(passes.rbegin(), passes.rend(),
                                 [](const Pass& p) { return p.transformed; });
  if (last == passes.rend() || !low_r_note_due(*last)) return std::nullopt;
  const std::string share =
      last->HM > 0.0f ? " is " + fixed_text(last->HRDIF / last->HM, 2) + " x" : " against";
  std::string note = "Note: the low-R level stays high: HR-HN=" + shortest_text(last->HRDIF) + share +
                     " HM=" + shortest_text(last->HM) +
                     " (the smoothing search aims at 0.05 x HM); the background leaves much of the signal below "
                     "R = 0.5 A: ";
  const detail::LevelDrift drift = detail::analysis_drift(setup);
  if (!detail::normalised_drift(drift))
    return note + "check the spectrum's E0, its edge step and the analysis range";
  return note + "the normalised absorption drifts from " + fixed_text(drift.from, 2) + " to " +
         fixed_text(drift.to, 2) + " across the analysis range, as it does when the pre-edge line, fitted far "
         "below the edge, does not follow the absorption it is extrapolated over: prepare the spectrum with a "
         "pre-edge range closer to the edge (chiextract-prep --pre E1 E2)";
}

// The working arrays of the reductions of one thread, kept from one to the
// next: each reduction gets them zeroed afresh, as a new allocation is, but
// does not allocate and fault in their 270 KB again (the kernel's zeroing
// of fresh pages cost 4 % of a reduction). A reduction started on a thread
// where one is running (from a sink) gets arrays of its own.
class RunDataLease {
 public:
  RunDataLease() {
    Kept& k = kept();
    if (k.in_use) {
      own_ = std::make_unique<RunData>();
      run_ = own_.get();
      return;
    }
    if (k.data)
      std::construct_at(k.data.get());  // trivially destructible: nothing to end first
    else
      k.data = std::make_unique<RunData>();
    k.in_use = true;
    run_ = k.data.get();
  }
  ~RunDataLease() {
    if (!own_) kept().in_use = false;
  }
  RunDataLease(const RunDataLease&) = delete;
  RunDataLease& operator=(const RunDataLease&) = delete;
  RunData* operator->() const { return run_; }
  RunData& operator*() const { return *run_; }

 private:
  struct Kept {
    std::unique_ptr<RunData> data;
    bool in_use = false;
  };
  static Kept& kept() {
    thread_local Kept k;
    return k;
  }
  std::unique_ptr<RunData> own_;
  RunData* run_ = nullptr;
};
static_assert(std::is_trivially_destructible_v<RunData>);

template <class T>
std::vector<T> first(std::span<const T> values, int n) {
  return std::vector<T>(values.begin(), values.begin() + n);
}

// The tables and figures of the last fit.
void take_results(const RunData& run, Reduction& out) {
  const AnalysisSetUp& setup = run.setup;
  const TransformWork& t = run.transform;
  const int nr = setup.NR;
  out.title.assign(run.spectrum.TITLE.data(), run.spectrum.TITLE.size());
  out.S = run.search.S32;
  out.window = setup.WIN;
  out.kmin = setup.KMIN;
  out.kmax = setup.KMAX;
  out.NR = nr;
  out.k = first<float>(setup.KS, nr);
  out.chi = first<float>(t.CHI, nr);
  out.background.resize(static_cast<std::size_t>(nr));
  for (int i = 0; i < nr; ++i) out.background[i] = static_cast<float>(run.fit.COEF[i]);
  // CHIKN.DAT runs over grid points 1 .. NR from k = 0, not the analysis points.
  out.k_grid = first<float>(setup.KGRID, nr);
  out.chikw = first<float>(t.CHIKW, nr);
  out.r.resize(kFtRows);
  for (int i = 0; i < kFtRows; ++i) out.r[i] = static_cast<float>(i) * kPi / kRDivisor;
  out.ft_re = first<float>(t.XR, kFtRows);
  out.ft_im = first<float>(t.XI, kFtRows);
  out.ft_mod = first<float>(t.F, kFtRows);
  out.window_header = window_header(run.spectrum.TITLE, setup.WIN, run.par.KPOWER);
  out.range_header = range_header(run.spectrum.TITLE, setup.KMIN, setup.KMAX, run.search.S32);
}

}  // namespace

std::string_view version() { return CHIEXTRACT_VERSION; }

bool low_r_note_due(const Pass& p) { return p.transformed && p.HRDIF > kLowRNoteShare * p.HM; }

Refusal::Refusal(const std::string& message, std::string log, std::vector<std::string> warnings)
    : std::runtime_error(message), log_(std::move(log)), warnings_(std::move(warnings)) {}

std::string echo_line(const Parameters& par) {
  return detail::echo_line(run_parameters(par), static_cast<float>(par.S));
}

std::string parfile_text(const Parameters& par) {
  std::string name = "'";
  for (const char c : par.FNAME.substr(0, std::min<std::size_t>(par.FNAME.size(), kFileNameLength))) {
    if (c == '\'') name += '\'';
    name += c;
  }
  name += '\'';
  return name + ' ' + shortest_text(par.X1) + ' ' + shortest_text(par.X2) + ' ' +
         shortest_text(par.XX1) + ' ' + shortest_text(par.XX2) + ' ' + shortest_text(par.FLAT) +
         ' ' + std::to_string(par.KPOWER) + ' ' + shortest_text(par.S) + '\n';
}

std::vector<std::string_view> Reduction::log_lines() const { return text_lines(log); }

std::string Reduction::console() const {
  return std::string(kConsoleStart) + console_lines(log) + console_title_line(title) +
         std::string(kConsoleStop);
}

Reduction reduce(const Parameters& par, const Spectrum& spectrum, Variant variant, LogSink sink) {
  const ChiFormula& formula = variant == Variant::normalised ? kChiNormalised : kChiDifference;
  const RunDataLease run;
  RunLog log;
  log.sink = &sink;
  log.text.reserve(kLogReserve);
  log.passes.reserve(kPassReserve);
  Reduction out;
  try {
    run->par = run_parameters(par);
    log_line(log, detail::echo_line(run->par, static_cast<float>(run->par.S)));
    log_line(log, "");

    const std::string name = spectrum.source.empty() ? std::string(kInMemory) : spectrum.source;
    for (const std::vector<std::string>* read : {&par.warnings, &spectrum.warnings})
      for (const std::string& w : *read) forward_warning(w, sink, out.warnings);
    store_spectrum(spectrum, name, run->spectrum);
    std::ostringstream warned;
    try {
      set_up_analysis(run->par, run->spectrum, name, warned, run->setup);
    } catch (const RunError&) {
      forward_warnings(warned.str(), sink, out.warnings);
      throw;
    }
    forward_warnings(warned.str(), sink, out.warnings);
    prepare_fits(run->setup, run->fit);

    out.searched = !(run->par.S > 0.0);
    if (out.searched) {
      try {
        search_smoothing(run->setup, run->par.KPOWER, formula, run->search, run->fit,
                         run->transform, log);
      } catch (const RunError& e) {
        if (spectrum.warnings.empty()) throw;
        throw RunError(with_reading_warnings(e.what(), spectrum));
      }
    } else {
      fit_fixed_background(run->setup, run->par.S, run->search, run->fit, log);
      evaluate_transform(run->setup, run->par.KPOWER, formula, run->fit.COEF, run->transform,
                         log);
    }
  } catch (const RunError& e) {
    throw Refusal(e.what(), std::move(log.text), std::move(out.warnings));
  }
  out.variant = variant;
  out.parameters = par;
  out.echo = log.text.substr(0, log.text.find('\n'));
  take_results(*run, out);
  out.log = std::move(log.text);
  out.passes = std::move(log.passes);
  out.beyond_data = run->setup.beyond_data;
  if (std::optional<std::string> note = low_r_note(out.passes, run->setup))
    forward_warning(std::move(*note), sink, out.warnings);
  return out;
}

}  // namespace chiextract
