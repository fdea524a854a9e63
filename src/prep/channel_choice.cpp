#include "prep/channel_choice.hpp"

#include <cmath>

#include "prep/equal_energies.hpp"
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

}  // namespace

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
    if (c != energy_column) columns.push_back(c);
  // A transmission of two chambers, neither behind the reference foil
  // (that edge is the foil's) nor a fluorescence detector (whose ratio to
  // I0 is --fluo's); a fluorescence detector over I0, whose scale is the
  // detector's, needs only a clear edge.
  std::vector<MuRecipe> recipes;
  for (const int c : columns) recipes.push_back({MuKind::column, c, -1, -1, {}});
  for (const int a : columns)
    for (const int b : columns) {
      const Role ra = role_of(scan, a), rb = role_of(scan, b);
      if (a == b || ra == Role::reference || rb == Role::reference) continue;
      if (ra == Role::fluorescence && rb == Role::incident) recipes.push_back({MuKind::fluorescence, -1, b, -1, {a}});
      if (ra != Role::fluorescence && rb != Role::fluorescence) recipes.push_back({MuKind::transmission, -1, a, b, {}});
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
      if (!t || !(fluorescence ? t->clarity.clear() : sensible_edge(t->clarity))) continue;
      if (!best || t->clarity.ratio() > best->clarity.ratio()) best = std::move(t);
    }
    if (best) return every > 1 ? try_channel(scan, best->recipe, energy) : best;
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
