/*
 * Runs one analysis of a series: the usable spectra are gathered into a compact matrix, which goes
 * to the principal components, the target test and the linear combinations. Their results come
 * back per compact row, and UsedRows::index takes them to the series' own row numbers for the
 * tables and the records, where left-out rows stay NaN. The window has to be settled before the
 * main read, from E0 for flat and norm or directly as k for chi, and standards can be fitted to
 * the points only once that read has given the axis. The file is written after the requested
 * analyses have succeeded.
 */
#include "components/run.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "batch/report.hpp"
#include "chiextract/chiextract.hpp"
#include "components/standards.hpp"
#include "results/results_file.hpp"
#include "io/fields.hpp"

namespace chiextract::components {

namespace {

namespace fs = std::filesystem;
using detail::general_text;
using results::Signal;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kRowsListed = 20;       // left-out rows named on standard error
constexpr std::size_t kComponentsShown = 10;  // rows of the printed PCA table
constexpr std::size_t kSpectraShown = 10;     // rows of the printed weights

// Chooses between the two paths of run_series(): flat and norm have an energy axis and need an E0
// for their window; any other signal is handled as chi(k).
bool is_xanes(Signal s) { return s == Signal::flat || s == Signal::norm; }

std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string sci(double v) {
  if (!std::isfinite(v)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.4e", v);
  return text;
}

// The series' E0: as given, else the first spectrum's (the first usable
// one's when the first was refused).
double series_e0(const SeriesOptions& opt, const std::vector<float>& e0, std::ostream& err) {
  if (opt.e0) return *opt.e0;
  for (std::size_t i = 0; i < e0.size(); ++i)
    if (std::isfinite(e0[i])) {
      if (i > 0) err << "Warning: spectrum 0 has no E0; the series' E0 is spectrum " << i << "'s\n";
      return e0[i];
    }
  throw Refusal("Error: no spectrum of " + opt.file.string() + " has an E0: give the series' with --e0 EV");
}

// The rows used, in order, as one matrix.
struct UsedRows {
  // index[k] is the series' row number of compact row k: with spectrum 2 of 0 to 4 left out it
  // holds 0, 1, 3, 4, so compact row 2 is spectrum 3. values holds the same rows one after
  // another, so the two must grow together.
  std::vector<std::size_t> index;
  std::vector<double> values;
  // The column count is recovered from the sizes, 4 rows and 360 values giving 90 points; an empty
  // selection gives 0 columns instead of a division by zero.
  Matrix matrix() const { return {index.size(), index.empty() ? 0 : values.size() / index.size(), values}; }
};

UsedRows used_rows(const results::SeriesSignal& s, std::ostream& err) {
  UsedRows u;
  const std::size_t points = s.axis.size();
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.spectra(); ++i) {
    if (!s.usable[i]) {
      out.push_back(i);
      continue;
    }
    u.index.push_back(i);
    u.values.insert(u.values.end(), s.values.begin() + static_cast<std::ptrdiff_t>(i * points),
                    s.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * points));
  }
  if (!out.empty()) {
    err << "Warning: " << out.size() << " of the " << s.spectra()
        << " spectra are left out (refused by the batch, or without values over the range):";
    for (std::size_t k = 0; k < std::min(out.size(), kRowsListed); ++k) err << ' ' << out[k] << " (" << s.name[out[k]] << ')';
    if (out.size() > kRowsListed) err << " ...";
    err << '\n';
  }
  return u;
}

// What a standard is put on the series' points with: the signal, the
// series' E0 (NaN: unknown), and for chi(k) the series' variant and k weight.
struct StandardContext {
  Signal signal;
  double e0;
  Variant variant = Variant::difference;
  int kpower = 0;
};

// The series' variant and the k weight of its chi(k) (as asked, else its
// PARFILE's KPOWER), from its header.
StandardContext chi_context(const SeriesOptions& opt) {
  const results::SeriesHeader h = results::read_header(opt.file);
  const int kpower = opt.kpower ? *opt.kpower : parse_parfile(h.parfile, "the series' PARFILE").KPOWER;
  // E0 stays NaN here because the spectra have not been read yet; run_series() fills it in before
  // a standard is used. Any variant other than normalised counts as difference.
  return {opt.signal, kNaN, h.variant == "normalised" ? Variant::normalised : Variant::difference, kpower};
}

// A standard's values on the series' points: a usable row of the series,
// or a standard read and put on them.
std::vector<double> standard_values(const std::string& text, const results::SeriesSignal& s,
                                    const StandardContext& c) {
  const StandardName name = parse_standard_name(text);
  const std::size_t points = s.axis.size();
  // A row of the series is already on the axis, so it is copied with neither interpolation nor an
  // E0 check. Every path returns one value per axis point, which lets the caller stack standards
  // as the rows of a matrix.
  if (name.row) {
    if (*name.row >= s.spectra())
      throw Refusal("Error: the standard " + text + " names no spectrum: the series has 0 to " +
                    std::to_string(s.spectra() - 1));
    if (!s.usable[*name.row])
      throw Refusal("Error: the standard " + text + " is a spectrum left out (refused, or without values over the range)");
    const auto at = s.values.begin() + static_cast<std::ptrdiff_t>(*name.row * points);
    return {at, at + static_cast<std::ptrdiff_t>(points)};
  }
  if (!is_xanes(c.signal)) return standard_chi_on(name, c.variant, c.kpower, s.axis, c.e0);
  return standard_on(read_standard(name), c.signal == Signal::flat, s.axis, c.e0);
}

// Makes the JSON text stored with both records. e0 and kpower are entered only for the signals
// that use them, which keeps the NaN E0 of a chi(k) run out of it.
nlohmann::json inputs_of(const SeriesOptions& opt, double e0, int kpower, const results::SeriesSignal& s) {
  nlohmann::json j;
  j["command"] = opt.command;
  j["signal"] = results::signal_path(opt.signal);
  j["range"] = {opt.range[0], opt.range[1]};
  if (is_xanes(opt.signal)) j["e0"] = e0;
  if (opt.signal == Signal::chi) j["kpower"] = kpower;
  j["points"] = s.axis.size();
  j["first_point"] = s.first;
  return j;
}

void print_pca(const Pca& p, std::size_t spectra, std::size_t points, std::ostream& out) {
  out << "PCA of " << spectra << " spectra x " << points << " points\n"
      << "   n  singular value    variance  cumulative       IND   F level\n";
  double cumulative = 0;
  for (std::size_t j = 0; j < std::min(p.singular_values.size(), kComponentsShown); ++j) {
    cumulative += p.variance[j];
    char line[160];
    // ind is one shorter than the singular values, so with 5 of them row 5 has a blank IND cell,
    // and its F level reads nan. The strings behind c_str() are temporaries that live until this
    // call ends.
    std::snprintf(line, sizeof line, "%4zu  %14s  %10s  %10s  %8s  %8s\n", j + 1, sci(p.singular_values[j]).c_str(),
                  fixed(p.variance[j], 6).c_str(), fixed(cumulative, 6).c_str(),
                  j < p.ind.size() ? sci(p.ind[j]).c_str() : "", fixed(p.f_level[j], 4).c_str());
    out << line;
  }
  out << "significant components: " << p.n_components << " ("
      << (p.n_components == (p.rule == Rule::ind ? p.n_ind : p.n_f) ? "decided by " + std::string(rule_name(p.rule))
                                                                      : std::string("as asked with --components"))
      << "; IND says " << p.n_ind << ", the F-test at 5 % " << p.n_f << ")\n";
}

results::PcaProcess pca_process(const Pca& p, const UsedRows& used, const results::SeriesSignal& s,
                                const std::string& inputs) {
  results::PcaProcess r;
  r.inputs = inputs;
  r.rule = std::string(rule_name(p.rule));
  // The signal is not passed in, so the axis is told by where it starts: 7092 is taken as an
  // energy in eV, 3 as a k in 1/A.
  r.axis_name = s.axis.empty() || s.axis.front() > 100 ? "energy" : "k";
  r.axis = s.axis;
  r.used = s.usable;
  r.singular_values = p.singular_values;
  r.variance = p.variance;
  r.ind = p.ind;
  r.f_level = p.f_level;
  r.n_components = static_cast<std::int64_t>(p.n_components);
  r.components = p.components;
  // Scores are spread over all rows of the series, NaN where a spectrum was left out. With 3
  // components and compact row 2 standing for spectrum 3, values 6 to 8 go to places 9 to 11.
  r.scores.assign(s.spectra() * p.n_components, kNaN);
  for (std::size_t k = 0; k < used.index.size(); ++k)
    std::copy_n(p.scores.begin() + static_cast<std::ptrdiff_t>(k * p.n_components), p.n_components,
                r.scores.begin() + static_cast<std::ptrdiff_t>(used.index[k] * p.n_components));
  return r;
}

// Spreads the fits as pca_process() spreads the scores: results are sized for the n rows of the
// series, filled with NaN, then set at the rows used.
results::LcfProcess lcf_process(const LcfFit& fit, const Matrix& standards, const UsedRows& used,
                                const results::SeriesSignal& s, const SeriesOptions& opt,
                                const std::string& inputs) {
  results::LcfProcess r;
  const std::size_t n = s.spectra(), m = standards.rows, points = standards.cols;
  r.inputs = inputs;
  r.axis_name = is_xanes(opt.signal) ? "energy" : "k";
  r.axis = s.axis;
  r.used = s.usable;
  r.references = opt.lcf;
  r.standards.assign(standards.values.begin(), standards.values.end());
  r.weights.assign(n * m, kNaN);
  r.weights_sigma.assign(n * m, kNaN);
  r.r_factor.assign(n, kNaN);
  r.chi2_reduced.assign(n, kNaN);
  r.residual.assign(n * points, std::numeric_limits<float>::quiet_NaN());
  for (std::size_t k = 0; k < used.index.size(); ++k) {
    const std::size_t row = used.index[k];
    const std::span<const double> w(fit.weights.data() + k * m, m);
    std::copy(w.begin(), w.end(), r.weights.begin() + static_cast<std::ptrdiff_t>(row * m));
    std::copy_n(fit.weights_sigma.begin() + static_cast<std::ptrdiff_t>(k * m), m,
                r.weights_sigma.begin() + static_cast<std::ptrdiff_t>(row * m));
    r.r_factor[row] = fit.r_factor[k];
    r.chi2_reduced[row] = fit.chi2_reduced[k];
    // The residual is data minus model, the model being rebuilt from this row's weights; the
    // difference is taken in double and narrowed to float for storage.
    const std::vector<double> model = combination(standards, w);
    for (std::size_t i = 0; i < points; ++i)
      r.residual[row * points + i] = static_cast<float>(used.values[k * points + i] - model[i]);
  }
  return r;
}

void print_lcf(const LcfFit& fit, const UsedRows& used, const results::SeriesSignal& s,
               const std::vector<std::string>& names, std::ostream& out) {
  out << "linear combinations of " << names.size() << " standards, " << used.index.size() << " spectra\n"
      << "spectrum";
  for (const std::string& n : names) out << "  " << n << " (+-)";
  out << "  R-factor  chi2_reduced\n";
  const std::size_t m = names.size();
  for (std::size_t k = 0; k < used.index.size(); ++k) {
    // Shortens a long table to the first kSpectraShown rows and the last. With 12 used, rows 0 to
    // 9 print, then "1 more", then k jumps to 11; with 11 nothing would be skipped, so all of them
    // print.
    if (k == kSpectraShown && used.index.size() > kSpectraShown + 1) {
      out << "... (" << used.index.size() - kSpectraShown - 1 << " more: /entry/lcf)\n";
      k = used.index.size() - 1;
    }
    out << used.index[k] << " " << s.name[used.index[k]];
    for (std::size_t j = 0; j < m; ++j)
      out << "  " << fixed(fit.weights[k * m + j], 4) << " (" << fixed(fit.weights_sigma[k * m + j], 4) << ")";
    out << "  " << sci(fit.r_factor[k]) << "  " << sci(fit.chi2_reduced[k]) << '\n';
  }
}

}  // namespace

int run_series(const SeriesOptions& opt, std::ostream& out, std::ostream& err) {
  const bool xanes = is_xanes(opt.signal);
  double e0 = kNaN;
  std::array<double, 2> window = opt.range;
  if (xanes) {
    // The window in eV depends on E0, so a first read is made for the E0s alone; nothing else of
    // probe is used. With E0 7112 and a range of -20 to 30 the window becomes 7092 to 7142 eV.
    const results::SeriesSignal probe = results::read_signal(opt.file, opt.signal, 0, -1, 0);
    e0 = series_e0(opt, probe.e0, err);
    window = {e0 + opt.range[0], e0 + opt.range[1]};
  }
  // For chi(k) the context comes from the file's header and must exist before the spectra are
  // read, since that read takes its k weight.
  StandardContext context = xanes ? StandardContext{opt.signal, e0} : chi_context(opt);
  const results::SeriesSignal s = results::read_signal(opt.file, opt.signal, window[0], window[1], context.kpower);
  const std::size_t points = s.axis.size();
  if (!xanes) {
    // With chi(k), E0 only tells a standard of another edge: the first known.
    const auto known = std::find_if(s.e0.begin(), s.e0.end(), [](float v) { return std::isfinite(v); });
    // NaN when no E0 is known, which switches off the edge check in standard_chi_on() instead of
    // refusing the standard.
    context.e0 = opt.e0 ? *opt.e0 : known != s.e0.end() ? *known : kNaN;
  }
  const std::string unit = xanes ? " eV" : " 1/A";
  out << opt.file.string() << ": " << s.spectra() << " spectra, " << results::signal_path(opt.signal) << " over "
      << general_text(window[0], 7) << " to " << general_text(window[1], 7) << unit << " ("
      << (xanes ? "E0 " + general_text(e0, 7) + " eV " + (opt.range[0] < 0 ? "" : "+") + general_text(opt.range[0], 6) +
                      " to +" + general_text(opt.range[1], 6) + ", calibrated scale; "
                : std::string())
      << points << " points)\n";
  if (points < kFewestPoints)
    throw Refusal("Error: the range " + general_text(opt.range[0], 6) + " to " + general_text(opt.range[1], 6) + unit +
                  " holds " + std::to_string(points) + " points of the series' grid, fewer than " +
                  std::to_string(kFewestPoints));
  const UsedRows used = used_rows(s, err);
  const std::string inputs = inputs_of(opt, e0, context.kpower, s).dump();

  std::optional<results::PcaProcess> pca_record;
  // Targets alone are enough to run the decomposition, because target_test() works on its result.
  if (opt.pca || !opt.targets.empty()) {
    const std::size_t most = std::min(used.index.size(), points);
    if (used.index.size() < 2)
      throw Refusal("Error: the principal components need 2 spectra or more; " + std::to_string(used.index.size()) +
                    " can be used");
    // pca() would quietly cut a larger count down to what the matrix has, so the limit is enforced
    // here: 12 spectra of 90 points allow 1 to 12.
    if (opt.keep && (*opt.keep < 1 || *opt.keep > most))
      throw Refusal("Error: --components " + std::to_string(*opt.keep) + ": " + std::to_string(used.index.size()) +
                    " spectra of " + std::to_string(points) + " points have at most " + std::to_string(most) +
                    " components");
    const Pca p = pca(used.matrix(), opt.rule, opt.keep);
    print_pca(p, used.index.size(), points, out);
    pca_record = pca_process(p, used, s, inputs);
    if (!opt.targets.empty()) {
      out << "target test against " << p.n_components << " components\n"
          << "standard  residual  SPOIL\n";
      for (const std::string& t : opt.targets) {
        const TargetFit fit = target_test(p, standard_values(t, s, context));
        pca_record->targets.push_back(t);
        pca_record->target_residual.push_back(fit.residual);
        pca_record->target_spoil.push_back(fit.spoil);
        // A SPOIL of 2.9 can be present, 3 and 6 are both doubtful, 6.1 cannot be present.
        out << t << "  " << fixed(fit.residual, 5) << "  " << fixed(fit.spoil, 2) << "  "
            << (fit.spoil < 3 ? "can be present" : fit.spoil <= 6 ? "doubtful" : "cannot be present") << '\n';
      }
    }
  }

  std::optional<results::LcfProcess> lcf_record;
  if (!opt.lcf.empty()) {
    std::vector<double> values;
    // Standards become matrix rows in the order of opt.lcf, so weight j of a fit, column j of the
    // table and reference j of the record mean the same standard.
    for (const std::string& t : opt.lcf) {
      const std::vector<double> v = standard_values(t, s, context);
      values.insert(values.end(), v.begin(), v.end());
    }
    const Matrix standards{opt.lcf.size(), points, values};
    if (used.index.empty()) throw Refusal("Error: no spectrum of the series can be fitted over the range");
    LcfFit fit;
    try {
      fit = lcf(used.matrix(), standards, opt.lcf_options);
    } catch (const std::invalid_argument& e) {
      throw Refusal(std::string("Error: the linear combinations: ") + e.what());
    }
    print_lcf(fit, used, s, opt.lcf, out);
    lcf_record = lcf_process(fit, standards, used, s, opt, inputs);
  }

  // A Refusal from a standard or a fit leaves the function before this point, so half a run is not
  // stored. A null pointer stands for an analysis that was not asked for.
  results::write_components(opt.file, pca_record ? &*pca_record : nullptr, lcf_record ? &*lcf_record : nullptr);
  out << "written: " << opt.file.string() << (pca_record ? " /entry/pca" : "") << (lcf_record ? " /entry/lcf" : "") << '\n';
  if (opt.report) {
    // The page lies beside the results file, scan.h5 giving scan.report.html. It is made from the
    // file's path and not from the records, so it has to follow the write.
    fs::path page = opt.file;
    page.replace_extension(".report.html");
    batch::write_results_report(opt.file, page, std::nullopt);
    out << "report: " << page.string() << '\n';
  }
  return 0;
}

}  // namespace chiextract::components
