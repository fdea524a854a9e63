#include "prep/columns.hpp"

#include <algorithm>
#include <cmath>

#include "prep/channel_choice.hpp"
#include "prep/text.hpp"
#include "readers/numbers.hpp"
#include "io/fields.hpp"

namespace chiextract::beamline {

using detail::fixed_text;
using detail::general_text;

namespace {

// Si(111)'s d spacing (Angstrom), the commonest crystal's, named in the
// messages and used to judge whether a column reads as an angle at all
// (the sign of the edge does not depend on the spacing).
constexpr double kSi111Spacing = 3.13555;
constexpr double kRightAngle = 90;  // degrees: Bragg angles lie below it

struct Taking {
  const Scan& b;
  const PrepOptions& opt_;
  const std::filesystem::path& source_;
  std::string file_;
  TakenColumns out;
  bool recipe_missing = false;     // the file does not say how mu is formed
  bool angle_label = false;        // the energy column's label reads as an angle, no units stated or given
  std::vector<MuRecipe> channels;  // the standard channels, when no option chose one

  [[noreturn]] void refuse(const std::string& detail) const {
    throw Refusal("Error: file " + file_ + ": " + detail);
  }
  void say(std::string line) { out.notes.push_back(std::move(line)); }
  void warn(std::string line) { out.warnings.push_back(std::move(line)); }
  void choose_columns();
  void take_energies();
  bool take_named_column();
  std::optional<TriedChannel> recipe_tried(std::span<const double> energy) const;
  void check_angle_reading() const;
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
      for (const std::string_view part : split_on(named, '+'))
        recipe.fluo.push_back(resolve_column(b, part, file_, "--fluo"));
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

// A file that does not say how mu is formed: a column its label names mu
// is taken when it shows an edge, said so.
bool Taking::take_named_column() {
  const std::optional<TriedChannel> named = named_mu_column(b, out.energy);
  if (!named) return false;
  out.recipe = named->recipe;
  say("mu is column " + std::to_string(named->recipe.mu + 1) + " (" + shown(column_name(b, named->recipe.mu)) +
      "), as its label says: " + channel_figures(*named) + " at E0 = " + fixed_text(named->clarity.e0, 2) +
      " eV; --mu, --trans or --fluo choose another");
  return true;
}

// Otherwise the example suggests only a recipe that, tried on the data,
// shows an edge of sensible size inside the scan.
void Taking::refuse_without_recipe() const {
  const std::string name = shell_word(shown(source_.filename().string()));
  const std::optional<TriedChannel> guess = guess_channel(b, out.energy_column, out.energy);
  std::string ways;
  if (guess) {
    ways = "Say how mu is formed, e.g. chiextract-prep " + recipe_options(b, guess->recipe, opt_) + " " + name +
           " (tried: mu = " + channel_figures(*guess) + " at E0 = " + fixed_text(guess->clarity.e0, 2) +
           " eV), or --mu COL, --trans I0 I1 (transmission, ln(I0/I1)) or --fluo IF I0 (fluorescence, IF/I0)";
  } else {
    ways = "Say how mu is formed: --mu COL, --trans I0 I1 (transmission, ln(I0/I1)) or --fluo IF I0 "
           "(fluorescence, IF/I0); no column as mu and no pair as a transmission, tried, gives a clear "
           "edge step between " + general_text(kSensibleStepLow, 3) + " and " + general_text(kSensibleStepHigh, 3) +
           " inside the scan's energies";
    const auto [low, high] = std::minmax_element(out.energy.begin(), out.energy.end());
    if (low != out.energy.end() && *high < kLowestEdge)
      ways += "; the energies run from " + fixed_text(*low, 2) + " to " + fixed_text(*high, 2) +
              " eV, below any X-ray absorption edge: check their units (--units)";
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

// The recipe of mu tried on the scan with `energy` (eV): the one chosen,
// else for a file that does not say, a column named mu or a guess; empty
// unless it shows an edge inside the scan.
std::optional<TriedChannel> Taking::recipe_tried(std::span<const double> energy) const {
  if (recipe_missing) {
    if (std::optional<TriedChannel> named = named_mu_column(b, energy)) return named;
    return guess_channel(b, out.energy_column, energy);
  }
  std::optional<TriedChannel> t = try_channel(b, out.recipe, energy);
  if (t && shows_edge(*t, energy, b.edge)) return t;
  return std::nullopt;
}

// An energy column that is a monochromator angle without units stated or
// given: its label says so (theta, angle), or its values do (all between 0
// and 90, taken as keV, while mu shows an edge only when they are read as
// degrees). Refused, saying so, with --units deg; the example command is
// tried first, with the d spacing the header states.
void Taking::check_angle_reading() const {
  const bool guessed_kev = opt_.units.empty() && out.unit == EnergyUnit::keV &&
                           b.units[static_cast<std::size_t>(out.energy_column)].empty();
  if (!angle_label && !guessed_kev) return;
  std::vector<double> values(static_cast<std::size_t>(b.rows()));
  for (int r = 0; r < b.rows(); ++r) values[static_cast<std::size_t>(r)] = b.at(r, out.energy_column);
  const std::optional<double> stated = opt_.dspacing ? opt_.dspacing : b.dspacing;
  // The energies the values give as angles (out.energy already, for a label of an angle).
  std::vector<double> from_angles = values;
  if (to_electron_volts(from_angles, EnergyUnit::degrees, stated.value_or(kSi111Spacing))) return;  // not angles
  const std::optional<TriedChannel> as_angle = recipe_tried(from_angles);
  if (!angle_label && (!as_angle || recipe_tried(out.energy))) return;  // keV shows the edge, or neither does
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const std::string col = "column " + std::to_string(out.energy_column + 1) + " (" +
                          shown(column_name(b, out.energy_column)) + ")";
  std::string text = col + " holds " + number_text(*low) + " to " + number_text(*high) +
                     (angle_label ? ", and its label reads as a monochromator angle"
                                  : ": read as keV (the file states no units), mu shows no edge rising inside "
                                    "the scan, read as a monochromator angle in degrees it does") +
                     "; give --units deg";
  if (stated)
    text += " (the d spacing " + number_text(*stated) + " A " + (opt_.dspacing ? "--dspacing gives" : "the header states") +
            " converts it)";
  else
    text += " and --dspacing D, the crystal's d spacing in Angstrom (" + fixed_text(kSi111Spacing, 5) + " for Si(111))";
  if (stated && as_angle)
    text += ", e.g. chiextract-prep --units deg " + recipe_options(b, as_angle->recipe, opt_) + " " +
            shell_word(shown(source_.filename().string())) + " (tried: mu = " + channel_figures(*as_angle) + " at E0 = " +
            fixed_text(as_angle->clarity.e0, 2) + " eV)";
  if (angle_label) text += "; or --units eV or keV if it holds energies";
  refuse(text);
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
  } else if (looks_like_angle(label) &&
             std::all_of(energy.begin(), energy.end(), [](double v) { return v > 0 && v < kRightAngle; })) {
    // Read as degrees to judge it, then refused (check_angle_reading).
    angle_label = true;
    unit = EnergyUnit::degrees;
    unit_how = "read as degrees: the label reads as a monochromator angle";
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
    if (!dspacing && angle_label) dspacing = kSi111Spacing;
    if (!dspacing)
      refuse(col + " is a monochromator angle: converting it to energy needs the d spacing of the "
             "crystal, which the file does not state; give --dspacing D (Angstrom, e.g. " +
             fixed_text(kSi111Spacing, 5) + " for Si(111))");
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
  Taking t{scan, options, source, source.string(), {}, false, false, {}};
  t.choose_columns();
  t.take_energies();
  t.check_angle_reading();
  if (t.recipe_missing && !t.take_named_column()) t.refuse_without_recipe();
  if (!t.channels.empty()) t.choose_clear_channel();
  t.take_roles();
  return std::move(t.out);
}

}  // namespace chiextract::beamline
