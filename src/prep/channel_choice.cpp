#include "prep/channel_choice.hpp"

#include <cmath>

#include "prep/equal_energies.hpp"
#include "prep/text.hpp"
#include "readers/numbers.hpp"
#include "chiextract/chiextract.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

// The first of the labels the scan holds, or -1.
int first_label(const Scan& scan, std::initializer_list<std::string_view> labels) {
  for (const std::string_view l : labels)
    if (const int c = find_label(scan, l); c >= 0) return c;
  return -1;
}

// What a column's label says it is, for a guess: the chamber after a
// reference foil, a fluorescence detector, the incident intensity.
enum class Role { other, reference, fluorescence, incident };

Role role_of(const Scan& scan, int column) {
  std::string l;
  for (const char c : scan.labels[static_cast<std::size_t>(column)])
    l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (l == "ir" || l.starts_with("iref") || l.starts_with("ref")) return Role::reference;
  if (l.starts_with("if") || l.find("fluo") != std::string::npos) return Role::fluorescence;
  if (l == "i0" || l == "io" || l == "mon" || l == "monitor") return Role::incident;
  return Role::other;
}

// Every `every`-th row of the scan and its energies, for trying many
// recipes on a long scan.
Scan thinned(const Scan& scan, std::span<const double> energy, int every, std::vector<double>& kept_energy) {
  Scan out = scan;
  out.values.clear();
  out.lines.clear();
  kept_energy.clear();
  for (int r = 0; r < scan.rows(); r += every) {
    for (int c = 0; c < scan.columns; ++c) out.values.push_back(scan.at(r, c));
    out.lines.push_back(scan.lines[static_cast<std::size_t>(r)]);
    kept_energy.push_back(energy[static_cast<std::size_t>(r)]);
  }
  return out;
}

// A label of a counting or preset time.
bool time_label(std::string_view label) {
  const std::string l = lower(trim(label));
  for (const std::string_view word : {"time", "preset", "dwell", "second"})
    if (l.find(word) != std::string::npos) return true;
  return l == "sec" || l == "secs" || l == "s";
}

// The values of a column never fall (or never rise) along the rows.
bool monotonic(const Scan& scan, int column) {
  bool rises = true, falls = true;
  for (int r = 1; r < scan.rows() && (rises || falls); ++r) {
    const double d = scan.at(r, column) - scan.at(r - 1, column);
    if (d < 0) rises = false;
    if (d > 0) falls = false;
  }
  return rises || falls;
}

// A word of characters a shell reads as themselves, needing no quotes.
bool plain_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.' || c == '+' || c == '/' || c == ':' || c == '@' || c == '%' || c == ','))
      return false;
  return true;
}

}  // namespace

std::string shell_word(std::string_view word) {
  if (plain_word(word)) return std::string(word);
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool shows_edge(const TriedChannel& channel, std::span<const double> energy, const std::optional<StatedEdge>& stated) {
  const EdgeClarity& k = channel.clarity;
  if (!k.clear() || energy.empty()) return false;
  const auto [low, high] = std::minmax_element(energy.begin(), energy.end());
  const double margin = std::max(kEdgeEndMargin, kEdgeEndShare * (*high - *low));
  if (!(k.e0 - *low >= margin && *high - k.e0 >= margin)) return false;
  return !stated || std::fabs(k.e0 - stated->energy) <= kStatedTolerance;
}

bool intensity_column(const Scan& scan, int column) {
  if (time_label(scan.labels[static_cast<std::size_t>(column)])) return false;
  return !monotonic(scan, column);  // one value throughout is monotonic too
}

std::optional<TriedChannel> named_mu_column(const Scan& scan, std::span<const double> energy) {
  for (const std::string_view name : {"mu", "xmu", "mutrans", "mufluor", "norm"}) {
    const int c = find_label(scan, name);
    if (c < 0 || !intensity_column(scan, c)) continue;
    std::optional<TriedChannel> t = try_channel(scan, {MuKind::column, c, -1, -1, {}}, energy);
    if (t && shows_edge(*t, energy, scan.edge)) return t;
  }
  return std::nullopt;
}

std::string column_word(const Scan& scan, int column) {
  const std::string& label = scan.labels[static_cast<std::size_t>(column)];
  const std::string number = std::to_string(column + 1);
  if (trim(label).size() != label.size() || label.find('+') != std::string::npos) return number;
  try {
    if (resolve_column(scan, label, "", "") == column) return shell_word(label);
  } catch (const Refusal&) {
    // Not found by its label alone (none, a number, a label shared).
  }
  return number;
}

std::string recipe_options(const Scan& scan, const MuRecipe& recipe, const PrepOptions& options) {
  std::string out;
  if (!options.energy.empty()) out += "--energy " + shell_word(options.energy) + " ";
  if (!options.units.empty()) out += "--units " + shell_word(options.units) + " ";
  if (options.dspacing) out += "--dspacing " + number_text(*options.dspacing) + " ";
  switch (recipe.kind) {
    case MuKind::column: return out + "--mu " + column_word(scan, recipe.mu);
    case MuKind::transmission:
      return out + "--trans " + column_word(scan, recipe.i0) + " " + column_word(scan, recipe.i1);
    case MuKind::fluorescence:
      return out + "--fluo " + column_word(scan, recipe.fluo.front()) + " " + column_word(scan, recipe.i0);
  }
  return out;
}

std::vector<MuRecipe> standard_channels(const Scan& scan) {
  std::vector<MuRecipe> out;
  for (const std::string_view mu : {"mutrans", "xmu", "mufluor"})
    if (const int c = find_label(scan, mu); c >= 0) out.push_back({MuKind::column, c, -1, -1, {}});
  const int i0 = find_label(scan, "i0");
  if (i0 >= 0) {
    if (const int it = first_label(scan, {"itrans", "it", "i1"}); it >= 0)
      out.push_back({MuKind::transmission, -1, i0, it, {}});
    if (const int f = first_label(scan, {"ifluor", "if"}); f >= 0)
      out.push_back({MuKind::fluorescence, -1, i0, -1, {f}});
  }
  return out;
}

std::optional<TriedChannel> try_channel(const Scan& scan, const MuRecipe& recipe, std::span<const double> energy) {
  FormedMu formed;
  try {
    formed = form_mu(scan, recipe, energy, "");
  } catch (const Refusal&) {
    return std::nullopt;
  }
  std::vector<double> e(energy.begin(), energy.end());
  sort_and_merge(e, formed.mu);
  return TriedChannel{recipe, formed.formula, edge_clarity(e, formed.mu)};
}

bool sensible_edge(const EdgeClarity& clarity) {
  return clarity.clear() && clarity.step >= kSensibleStepLow && clarity.step <= kSensibleStepHigh;
}

std::optional<TriedChannel> guess_channel(const Scan& scan, int energy_column, std::span<const double> energy) {
  std::vector<int> columns;
  for (int c = 0; c < scan.columns && static_cast<int>(columns.size()) < kMaxGuessColumns; ++c)
    if (c != energy_column && intensity_column(scan, c)) columns.push_back(c);
  // A transmission of two chambers, neither behind the reference foil
  // (that edge is the foil's) nor a fluorescence detector (whose ratio to
  // I0 is --fluo's), the second not I0 (ln(I1/I0) rises at an edge only on
  // energies read backwards); a fluorescence detector over I0, whose scale
  // is the detector's, needs only a clear edge.
  std::vector<MuRecipe> recipes;
  for (const int c : columns) recipes.push_back({MuKind::column, c, -1, -1, {}});
  for (const int a : columns)
    for (const int b : columns) {
      const Role ra = role_of(scan, a), rb = role_of(scan, b);
      if (a == b || ra == Role::reference || rb == Role::reference) continue;
      if (ra == Role::fluorescence && rb == Role::incident) recipes.push_back({MuKind::fluorescence, -1, b, -1, {a}});
      if (ra != Role::fluorescence && rb != Role::fluorescence && rb != Role::incident)
        recipes.push_back({MuKind::transmission, -1, a, b, {}});
    }
  // A long scan is judged on every n-th row, and the one chosen tried
  // again on all of them for its figures.
  std::vector<double> few_energy(energy.begin(), energy.end());
  const int every = scan.rows() > kGuessRows ? (scan.rows() + kGuessRows - 1) / kGuessRows : 1;
  const Scan few = every > 1 ? thinned(scan, energy, every, few_energy) : scan;
  // mu as measured, whose size says it is mu, before a fluorescence ratio.
  std::optional<TriedChannel> best;
  for (const bool fluorescence : {false, true}) {
    for (const MuRecipe& r : recipes) {
      if ((r.kind == MuKind::fluorescence) != fluorescence) continue;
      std::optional<TriedChannel> t = try_channel(few, r, few_energy);
      if (!t || !shows_edge(*t, few_energy, scan.edge) || !(fluorescence || sensible_edge(t->clarity))) continue;
      if (!best || t->clarity.ratio() > best->clarity.ratio()) best = std::move(t);
    }
    if (best && every > 1) best = try_channel(scan, best->recipe, energy);
    if (best && shows_edge(*best, energy, scan.edge)) return best;
    best.reset();
  }
  return best;
}

std::string channel_figures(const TriedChannel& channel) {
  const EdgeClarity& k = channel.clarity;
  if (!k.found) return channel.formula + " (no rise, so no edge)";
  std::string times = std::isinf(k.ratio()) ? "a scan without scatter" : fixed_text(k.ratio(), 1) + " times its noise " + general_text(k.noise, 4);
  return channel.formula + " (edge step " + general_text(k.step, 5) + ", " + times + ")";
}

}  // namespace chiextract::beamline
