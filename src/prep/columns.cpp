#include "prep/columns.hpp"

#include <cmath>

#include "prep/channel_choice.hpp"
#include "readers/numbers.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

struct Taking {
  const Scan& b;
  const PrepOptions& opt_;
  const std::filesystem::path& source_;
  std::string file_;
  TakenColumns out;
  bool recipe_missing = false;     // the file does not say how mu is formed
  std::vector<MuRecipe> channels;  // the standard channels, when no option chose one

  [[noreturn]] void refuse(const std::string& detail) const {
    throw Refusal("Error: file " + file_ + ": " + detail);
  }
  void say(std::string line) { out.notes.push_back(std::move(line)); }
  void warn(std::string line) { out.warnings.push_back(std::move(line)); }
  void choose_columns();
  void take_energies();
  [[noreturn]] void refuse_without_recipe() const;
  void choose_clear_channel();
  void take_roles();
};

// The energy column and the recipe of mu.
void Taking::choose_columns() {
  int& energy_col = out.energy_column;
  MuRecipe& recipe = out.recipe;
  if (!opt_.energy.empty()) {
    energy_col = resolve_column(b, opt_.energy, file_, "--energy");
  } else {
    const int labelled = find_label(b, "energy");
    energy_col = labelled >= 0 ? labelled : 0;
  }
  const int given = (opt_.mu ? 1 : 0) + (opt_.trans ? 1 : 0) + (opt_.fluo ? 1 : 0);
  if (given > 1) throw Refusal("Error: give only one of --mu, --trans and --fluo");
  if (opt_.mu) {
    recipe.kind = MuKind::column;
    recipe.mu = resolve_column(b, *opt_.mu, file_, "--mu");
  } else if (opt_.trans) {
    recipe.kind = MuKind::transmission;
    recipe.i0 = resolve_column(b, (*opt_.trans)[0], file_, "--trans");
    recipe.i1 = resolve_column(b, (*opt_.trans)[1], file_, "--trans");
  } else if (opt_.fluo) {
    recipe.kind = MuKind::fluorescence;
    const std::string& named = (*opt_.fluo)[0];
    // A label holding '+' is taken whole; otherwise a sum of columns.
    bool whole = false;
    if (named.find('+') != std::string::npos) {
      for (int c = 0; c < b.columns; ++c)
        if (lower(b.labels[static_cast<std::size_t>(c)]) == lower(trim(named))) whole = true;
    }
    if (whole || named.find('+') == std::string::npos) {
      recipe.fluo.push_back(resolve_column(b, named, file_, "--fluo"));
    } else {
      std::size_t start = 0;
      for (;;) {
        const std::size_t plus = named.find('+', start);
        const std::string part = named.substr(start, plus == std::string::npos ? plus : plus - start);
        recipe.fluo.push_back(resolve_column(b, part, file_, "--fluo"));
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    }
    recipe.i0 = resolve_column(b, (*opt_.fluo)[1], file_, "--fluo");
  } else if (b.mu_column >= 0 && b.mu_column < b.columns) {
    recipe = {MuKind::column, b.mu_column, -1, -1, {}};
  } else {
    if (b.standard_names) channels = standard_channels(b);
    if (channels.empty()) {
      recipe_missing = true;
      return;
    }
    recipe = channels.front();
  }
}

// The columns of the recipe, for the summary and the record.
void Taking::take_roles() {
  const MuRecipe& recipe = out.recipe;
  auto role = [&](int c, const char* r) {
    out.roles.push_back({c + 1, b.labels[static_cast<std::size_t>(c)], r});
  };
  role(out.energy_column, "energy");
  switch (recipe.kind) {
    case MuKind::column: role(recipe.mu, "mu"); break;
    case MuKind::transmission: role(recipe.i0, "i0"); role(recipe.i1, "itrans"); break;
    case MuKind::fluorescence:
      for (const int c : recipe.fluo) role(c, "ifluor");
      role(recipe.i0, "i0");
      break;
  }
}

// A file that does not say how mu is formed: the example suggests only a
// recipe that, tried on the data, gives an edge of sensible size.
void Taking::refuse_without_recipe() const {
  const std::string name = shown(source_.filename().string());
  const std::optional<TriedChannel> guess = guess_channel(b, out.energy_column, out.energy);
  std::string ways;
  if (guess) {
    const MuRecipe& r = guess->recipe;
    const std::string option =
        r.kind == MuKind::column         ? "--mu " + shown(column_name(b, r.mu))
        : r.kind == MuKind::transmission ? "--trans " + shown(column_name(b, r.i0)) + " " + shown(column_name(b, r.i1))
                                         : "--fluo " + shown(column_name(b, r.fluo.front())) + " " +
                                               shown(column_name(b, r.i0));
    ways = "Say how mu is formed, e.g. chiextract-prep " + option + " " + name + " (tried: mu = " +
           channel_figures(*guess) + " at E0 = " + fixed_text(guess->clarity.e0, 2) +
           " eV), or --mu COL, --trans I0 I1 (transmission, ln(I0/I1)) or --fluo IF I0 (fluorescence, IF/I0)";
  } else {
    ways = "Say how mu is formed: --mu COL, --trans I0 I1 (transmission, ln(I0/I1)) or --fluo IF I0 "
           "(fluorescence, IF/I0); no column as mu and no pair as a transmission, tried, gives a clear "
           "edge step between " + general_text(kSensibleStepLow, 3) + " and " + general_text(kSensibleStepHigh, 3);
  }
  refuse(std::string(b.standard_names
                         ? "it names no column mutrans, xmu, mufluor, i0 with itrans (it, i1) or i0 with ifluor (if)"
                         : "it does not say which columns make mu") +
         "; the columns are: " + column_list(b) + ". " + ways);
}

// Without an option, the first standard channel is taken unless it shows
// no edge above its noise while another does: then the clear one, said
// out loud. When none does, a refusal with the figures (--force takes the
// first anyway; the spectrum's own check warns then).
void Taking::choose_clear_channel() {
  std::vector<TriedChannel> tried;
  for (const MuRecipe& r : channels)
    if (std::optional<TriedChannel> t = try_channel(b, r, out.energy)) tried.push_back(std::move(*t));
  const MuRecipe& first = channels.front();
  const bool first_tried = !tried.empty() && tried.front().recipe.kind == first.kind &&
                           tried.front().recipe.mu == first.mu && tried.front().recipe.i0 == first.i0;
  if (first_tried && tried.front().clarity.clear()) {
    const int mufluor = find_label(b, "mufluor");
    if (first.kind == MuKind::column && mufluor >= 0 && mufluor != first.mu)
      say("The file holds mufluor too: --mu mufluor takes the fluorescence instead");
    return;
  }
  std::string figures;
  for (const TriedChannel& t : tried) figures += (figures.empty() ? "" : "; ") + channel_figures(t);
  for (const TriedChannel& t : tried) {
    if (!t.clarity.clear()) continue;
    out.recipe = t.recipe;
    warn("file " + file_ + ": mu = " + channel_figures(tried.front()) +
         " shows no edge above its noise (an edge step of " + fixed_text(kClearEdgeFactor, 0) +
         " times the noise at least); mu = " + channel_figures(t) +
         " does, and is taken. Give --mu, --trans or --fluo to choose another");
    return;
  }
  if (opt_.force) return;
  refuse("no channel shows an edge above its noise (an edge step of " + fixed_text(kClearEdgeFactor, 0) +
         " times the noise at least): " + figures + ". Check the file and the columns (" + column_list(b) +
         "); --force prepares mu = " + (tried.empty() ? column_name(b, first.mu) : tried.front().formula) +
         " anyway");
}

// The energy column in eV.
void Taking::take_energies() {
  const int energy_col = out.energy_column;
  std::vector<double>& energy = out.energy;
  EnergyUnit& unit = out.unit;
  std::string& unit_how = out.unit_how;
  std::optional<double>& dspacing = out.dspacing;
  const std::string label = column_name(b, energy_col);
  const std::string stated = b.units[static_cast<std::size_t>(energy_col)];
  energy.resize(static_cast<std::size_t>(b.rows()));
  for (int r = 0; r < b.rows(); ++r) energy[static_cast<std::size_t>(r)] = b.at(r, energy_col);
  const std::string col = "column " + std::to_string(energy_col + 1) + " (" + shown(label) + ")";
  if (!opt_.units.empty()) {
    const auto u = parse_energy_unit(opt_.units);
    if (!u) throw Refusal("Error: --units " + shown(opt_.units) + ": units not known; give eV, keV or deg");
    unit = *u;
    unit_how = "as --units gives";
    if (!stated.empty()) {
      const auto s = parse_energy_unit(stated);
      if (!s || *s != unit)
        warn("the file states " + col + " in '" + shown(stated) + "'; taken in " + unit_name(unit) +
             " as --units gives");
    }
  } else if (!stated.empty()) {
    const auto u = parse_energy_unit(stated);
    if (!u)
      refuse(col + " is in '" + shown(stated) +
             "', energy units this tool does not know (eV, keV, degrees); give --units");
    unit = *u;
    unit_how = "as the file states";
  } else if (looks_like_angle(label)) {
    refuse(col + " reads as a monochromator angle, and the file states no units: give --units deg "
           "and --dspacing D (Angstrom), or --units eV if it holds energies");
  } else {
    bool all_below = !energy.empty();
    for (const double e : energy)
      if (!(e < kKeVBelow)) all_below = false;
    unit = all_below ? EnergyUnit::keV : EnergyUnit::eV;
    unit_how = all_below ? "taken as keV: the file states no units and every energy lies below 100"
                          : "taken as eV: the file states no units";
    if (all_below) say("Energies " + unit_how + " (--units eV says otherwise)");
  }
  if (unit == EnergyUnit::degrees) {
    dspacing = opt_.dspacing ? opt_.dspacing : b.dspacing;
    if (!dspacing)
      refuse(col + " is a monochromator angle: converting it to energy needs the d spacing of the "
             "crystal, which the file does not state; give --dspacing D (Angstrom, e.g. 3.13555 "
             "for Si(111))");
    if (!(*dspacing > 0) || !std::isfinite(*dspacing))
      throw Refusal("Error: --dspacing " + number_text(*dspacing) + " is not a length above zero");
  } else if (opt_.dspacing) {
    warn("--dspacing is used only with angles (--units deg); the energies are in " +
         std::string(unit_name(unit)));
  }
  if (const auto bad = to_electron_volts(energy, unit, dspacing.value_or(1.0)))
    refuse(col + " holds the angle " + number_text(energy[*bad]) + " at line " +
           std::to_string(b.lines[*bad]) + ": a Bragg angle lies between 0 and 90 degrees");
  for (std::size_t r = 0; r < energy.size(); ++r)
    if (!std::isfinite(energy[r]))
      refuse(col + ": the energy at line " + std::to_string(b.lines[r]) + " is not finite in eV");
}

}  // namespace

TakenColumns take_columns(const Scan& scan, const PrepOptions& options, const std::filesystem::path& source) {
  Taking t{scan, options, source, source.string(), {}, false, {}};
  t.choose_columns();
  t.take_energies();
  if (t.recipe_missing) t.refuse_without_recipe();
  if (!t.channels.empty()) t.choose_clear_channel();
  t.take_roles();
  return std::move(t.out);
}

}  // namespace chiextract::beamline
