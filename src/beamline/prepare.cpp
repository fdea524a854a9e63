// The preparation of one file: read it, take its energies and form mu,
// run the numeric steps of one scan, choose the PARFILE values and record
// the provenance.
#include <cmath>

#include "beamline/energy_units.hpp"
#include "beamline/formats/source.hpp"
#include "beamline/formats/text/header_info.hpp"
#include "beamline/prepare_scan.hpp"
#include "beamline/mu_formula.hpp"
#include "beamline/numbers.hpp"
#include "beamline/prepare_text.hpp"
#include "beamline/record.hpp"
#include "beamline/sha256.hpp"
#include "beamline/spectrum_steps.hpp"
#include "beamline/xanes.hpp"
#include "chiextract/prep.hpp"
#include "io/format.hpp"
#include "io/input_files.hpp"
#include "prep/grid.hpp"

namespace chiextract::beamline {

namespace {

constexpr float kScaleLimit = 25.0f;       // the programs: X2 above it puts PARFILE on the energy scale
constexpr float kKPerSqrtEVf = 0.51239f;   // the programs' k = 0.51239 sqrt(E), in float
constexpr int kMinAnalysisPoints = 3;      // the programs refuse fewer grid points
constexpr char kClashSuffix[] = "_prep";   // the default NAME when NAME.dat is the file read
constexpr double kLowestEdge = 100, kHighestEdge = 150000;  // eV: the X-ray absorption edges

std::string points(int n) { return std::to_string(n) + (n == 1 ? " point" : " points"); }

std::string eV(double v) { return fixed_text(v, 2) + " eV"; }

// Five significant digits, for figures like the edge step.
std::string significant(double v) { return general_text(v, 5); }

// The state of one preparation, handed from step to step through the members. An object is good
// for one run(), which moves the result out of out_ at its end. The origin and the options are
// held by reference and must outlive the object, and the scan is held by pointer, null when the
// file has no data rows.
class Preparation {
 public:
  Preparation(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options)
      : block_(scan), origin_(origin), source_(origin.path), file_(origin.path.string()), opt_(options) {}

  PreparedRecord run();

 private:
  // For faults of the file's data, which the message names. Being noreturn, it lets the code after
  // a test such as "if (!u) refuse(...)" use *u directly. Faults of an option's own text throw
  // Refusal themselves, without the file prefix.
  [[noreturn]] void refuse(const std::string& detail) const {
    throw Refusal("Error: file " + file_ + ": " + detail);
  }
  void say(std::string line) { out_.summary.push_back(std::move(line)); }
  // Adds the prefix itself, so callers pass the bare text. The record copies this list, so a
  // warning must be given before record() is called to be kept there.
  void warn(std::string line) { out_.warnings.push_back("Warning: " + std::move(line)); }

  std::string choose_name() const;
  PreparedRecord xanes_only(std::size_t above);
  void choose_columns();
  void take_energies();
    void check_parameters();
  Record record() const;

  const Scan* block_;
  const ScanOrigin& origin_;
  std::filesystem::path source_;
  std::string file_;  // as messages name it
  const PrepOptions& opt_;
  Prepared out_;

  // Counted from 0, as the column indices in recipe_ are; messages and the record add 1.
  int energy_col_ = 0;
  MuRecipe recipe_;
  EnergyUnit unit_ = EnergyUnit::eV;
  std::string unit_how_;
  // Set only when the energies are angles; empty otherwise.
  std::optional<double> dspacing_;
  // Parallel arrays, in file order until sort_and_merge and by energy after it. Once bin_points
  // has run, mu_ belongs to the local x of run() instead, while energy_ still holds the unbinned
  // energies.
  std::vector<double> energy_, mu_;
  std::optional<StatedEdge> stated_;
  EdgeStep edge_;
  Binning binning_;
  std::vector<std::string> parfile_reasons_;
};

// Gives the NAME of NAME.dat and NAME.nor. A --name is either taken unchanged or refused, never
// repaired, since the user expects files of just that name; a name taken from the source file is
// repaired until it fits.
std::string Preparation::choose_name() const {
  if (!opt_.name.empty()) {
    const std::string& n = opt_.name;
    // The length is in bytes, and four of the 16 characters of FNAME go to ".dat".
    if (n.size() > static_cast<std::size_t>(kNameKept))
      throw Refusal("Error: --name " + shown(n) + " is longer than " + std::to_string(kNameKept) +
                    " characters: NAME.dat must fit the 16 characters of FNAME");
    if (n == "." || n == ".." || n.find('/') != std::string::npos ||
        n.find('\0') != std::string::npos || n.find('\'') != std::string::npos)
      throw Refusal("Error: --name " + shown(n) +
                    " is not a file name (no '/', apostrophe, '.' or '..'): use --dir for the folder");
    return n;
  }
  std::string stem = source_.filename().string();
  // Only the last extension goes: "fe.foil.dat" gives "fe.foil". A dot in first place is kept, so
  // ".scan" does not become an empty name.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there, count
  // as below 0x20 and be turned into '_'.
  for (char& c : stem)
    if (c == '\'' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (stem.size() > static_cast<std::size_t>(kNameKept)) {
    // The cut counts bytes and may fall inside a UTF-8 character. Trailing continuation bytes
    // (10xxxxxx) go first, then the lead byte they belonged to, so no partial character is left. A
    // name cut after the bytes C3 A9 loses both.
    stem.resize(static_cast<std::size_t>(kNameKept));
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
  }
  // A source name of ".." reaches this as ".", its last dot having been taken for an extension.
  if (stem.empty() || stem == "." || stem == "..") stem = "spectrum";
  // A file read that is itself NAME.dat in the folder written (a column
  // file named scan.dat) is never replaced: the name takes a suffix.
  const std::filesystem::path dir = opt_.dir.empty() ? std::filesystem::path(".") : opt_.dir;
  // With an error code the test does not throw when NAME.dat or the folder does not exist yet,
  // which is the usual case and means no clash. It compares the files themselves, so another
  // spelling of the path or a link to the source is caught too.
  std::error_code ec;
  if (std::filesystem::equivalent(dir / (stem + ".dat"), source_, ec) && !ec) {
    // std::size counts the closing zero of the suffix, 6 for "_prep", and the + 1 takes it back:
    // the base keeps kNameKept - 5 bytes, and base and suffix together fit kNameKept. The cut is
    // then mended at a character boundary as above.
    std::string base = stem.substr(0, static_cast<std::size_t>(kNameKept) - std::size(kClashSuffix) + 1);
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
    if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0) base.pop_back();
    stem = base + kClashSuffix;
  }
  return stem;
}

// The energy column and the recipe of mu.
void Preparation::choose_columns() {
  const Scan& b = *block_;
  if (!opt_.energy.empty()) {
    energy_col_ = resolve_column(b, opt_.energy, file_, "--energy");
  } else {
    // Without --energy a column labelled energy is taken, and failing that the first column.
    const int labelled = find_label(b, "energy");
    energy_col_ = labelled >= 0 ? labelled : 0;
  }
  // Counted before any is looked at, since the chain below would otherwise take the first and
  // silently drop the others.
  const int given = (opt_.mu ? 1 : 0) + (opt_.trans ? 1 : 0) + (opt_.fluo ? 1 : 0);
  if (given > 1) throw Refusal("Error: give only one of --mu, --trans and --fluo");
  if (opt_.mu) {
    recipe_.kind = MuKind::column;
    recipe_.mu = resolve_column(b, *opt_.mu, file_, "--mu");
  } else if (opt_.trans) {
    recipe_.kind = MuKind::transmission;
    recipe_.i0 = resolve_column(b, (*opt_.trans)[0], file_, "--trans");
    recipe_.i1 = resolve_column(b, (*opt_.trans)[1], file_, "--trans");
  } else if (opt_.fluo) {
    recipe_.kind = MuKind::fluorescence;
    const std::string& spec = (*opt_.fluo)[0];
    // A label holding '+' is taken whole; otherwise a sum of columns.
    bool whole = false;
    // The whole label is compared without regard to case or outer blanks, so a column named "a+b"
    // can be asked for although '+' also separates columns.
    if (spec.find('+') != std::string::npos) {
      for (int c = 0; c < b.columns; ++c)
        if (lower(b.labels[static_cast<std::size_t>(c)]) == lower(trim(spec))) whole = true;
    }
    if (whole || spec.find('+') == std::string::npos) {
      recipe_.fluo.push_back(resolve_column(b, spec, file_, "--fluo"));
    } else {
      // Splits at each '+': for "3+4" the first turn resolves "3" and sets start to 2, the second
      // finds no further '+', resolves "4" and ends. The last part takes the rest of the text, and
      // an empty part goes to resolve_column like any other.
      std::size_t start = 0;
      for (;;) {
        const std::size_t plus = spec.find('+', start);
        const std::string part = spec.substr(start, plus == std::string::npos ? plus : plus - start);
        recipe_.fluo.push_back(resolve_column(b, part, file_, "--fluo"));
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    }
    recipe_.i0 = resolve_column(b, (*opt_.fluo)[1], file_, "--fluo");
  } else {
    bool found = false;
    // Labels are relied on to form mu only when the scan is marked as using the standard names. A
    // ready mu column goes before a ratio of intensities, and transmission before fluorescence; a
    // lone i0 is not enough.
    if (b.standard_names) {
      const int mutrans = find_label(b, "mutrans"), mufluor = find_label(b, "mufluor");
      const int i0 = find_label(b, "i0"), itrans = find_label(b, "itrans"),
                ifluor = find_label(b, "ifluor");
      found = true;
      if (mutrans >= 0) {
        // The fields in order are the kind, mu, i0, i1 and the fluorescence columns; -1 marks a
        // column the kind does not use.
        recipe_ = {MuKind::column, mutrans, -1, -1, {}};
        if (mufluor >= 0)
          say("The file holds mufluor too: --mu mufluor takes the fluorescence instead");
      } else if (mufluor >= 0) {
        recipe_ = {MuKind::column, mufluor, -1, -1, {}};
      } else if (i0 >= 0 && itrans >= 0) {
        recipe_ = {MuKind::transmission, -1, i0, itrans, {}};
      } else if (i0 >= 0 && ifluor >= 0) {
        recipe_ = {MuKind::fluorescence, -1, i0, -1, {ifluor}};
      } else {
        found = false;
      }
    }
    if (!found) {
      // The example uses the file's own columns: beside the energy, one
      // column can only be mu itself; two or more may be the chambers.
      const std::string second = shown(column_name(b, std::min(1, b.columns - 1)));
      // The index is held to the last column. With two columns it repeats the second, but the
      // example for that case does not use it.
      const std::string third = shown(column_name(b, std::min(2, b.columns - 1)));
      const std::string name = shown(source_.filename().string());
      const std::string ways =
          b.columns <= 2 ? "chiextract-prep --mu " + second + " " + name +
                               " (mu as the column holds it), or --trans I0 I1 (transmission, ln(I0/I1)), "
                               "or --fluo IF I0 (fluorescence, IF/I0)"
                         : "chiextract-prep --trans " + second + " " + third + " " + name + " (transmission, ln(" +
                               second + "/" + third + ")), or --fluo IF I0 (fluorescence, IF/I0), or --mu COL";
      refuse(std::string(b.standard_names
                             ? "it names no column mutrans, mufluor, i0 with itrans or i0 with ifluor"
                             : "it does not say which columns make mu") +
             "; the columns are: " + column_list(b) + ". Say how mu is formed, e.g. " + ways);
    }
  }
  // Notes which columns were used, numbered from 1. The energy comes first, then those of mu; a
  // fluorescence sum gives one entry for each detector column, followed by i0.
  auto role = [&](int c, const char* r) {
    out_.columns.push_back({c + 1, b.labels[static_cast<std::size_t>(c)], r});
  };
  role(energy_col_, "energy");
  switch (recipe_.kind) {
    case MuKind::column: role(recipe_.mu, "mu"); break;
    case MuKind::transmission: role(recipe_.i0, "i0"); role(recipe_.i1, "itrans"); break;
    case MuKind::fluorescence:
      for (const int c : recipe_.fluo) role(c, "ifluor");
      role(recipe_.i0, "i0");
      break;
  }
}

// The energy column in eV.
void Preparation::take_energies() {
  const Scan& b = *block_;
  const std::string label = column_name(b, energy_col_);
  const std::string stated = b.units[static_cast<std::size_t>(energy_col_)];
  // Copied in the file's units and row order, and converted in place below. Until sort_and_merge
  // runs, row r still belongs to b.lines[r], which is what lets the messages here name a line.
  energy_.resize(static_cast<std::size_t>(b.rows()));
  for (int r = 0; r < b.rows(); ++r) energy_[static_cast<std::size_t>(r)] = b.at(r, energy_col_);
  const std::string col = "column " + std::to_string(energy_col_ + 1) + " (" + shown(label) + ")";
  // The units are settled in order of authority: --units, then what the file states, then a guess
  // from the values. A label that reads as an angle stops the guess, as small angles would pass
  // for keV.
  if (!opt_.units.empty()) {
    const auto u = parse_energy_unit(opt_.units);
    if (!u) throw Refusal("Error: --units " + shown(opt_.units) + ": units not known; give eV, keV or deg");
    unit_ = *u;
    unit_how_ = "as --units gives";
    // --units wins over the file, but a disagreement is reported, also when the file's own units
    // cannot be parsed.
    if (!stated.empty()) {
      const auto s = parse_energy_unit(stated);
      if (!s || *s != unit_)
        warn("the file states " + col + " in '" + shown(stated) + "'; taken in " + unit_name(unit_) +
             " as --units gives");
    }
  } else if (!stated.empty()) {
    const auto u = parse_energy_unit(stated);
    if (!u)
      refuse(col + " is in '" + shown(stated) +
             "', energy units this tool does not know (eV, keV, degrees); give --units");
    unit_ = *u;
    unit_how_ = "as the file states";
  } else if (looks_like_angle(label)) {
    refuse(col + " reads as a monochromator angle, and the file states no units: give --units deg "
           "and --dspacing D (Angstrom), or --units eV if it holds energies");
  } else {
    // One value at or above the limit decides for eV, and so does a NaN, as the negated test
    // counts it as not below. Energies from 6.9 to 7.9 are taken as keV, and from 6900 to 7900 as
    // eV.
    bool all_below = !energy_.empty();
    for (const double e : energy_)
      if (!(e < kKeVBelow)) all_below = false;
    unit_ = all_below ? EnergyUnit::keV : EnergyUnit::eV;
    unit_how_ = all_below ? "taken as keV: the file states no units and every energy lies below 100"
                          : "taken as eV: the file states no units";
    if (all_below) say("Energies " + unit_how_ + " (--units eV says otherwise)");
  }
  if (unit_ == EnergyUnit::degrees) {
    // The option goes before the spacing the file states, so a wrong entry in the file can be
    // overridden.
    dspacing_ = opt_.dspacing ? opt_.dspacing : b.dspacing;
    if (!dspacing_)
      refuse(col + " is a monochromator angle: converting it to energy needs the d spacing of the "
             "crystal, which the file does not state; give --dspacing D (Angstrom, e.g. 3.13555 "
             "for Si(111))");
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(*dspacing_ > 0) || !std::isfinite(*dspacing_))
      throw Refusal("Error: --dspacing " + number_text(*dspacing_) + " is not a length above zero");
  } else if (opt_.dspacing) {
    warn("--dspacing is used only with angles (--units deg); the energies are in " +
         std::string(unit_name(unit_)));
  }
  // The index returned is used both for energy_ and for b.lines, so the rows must still be in file
  // order. The 1.0 only fills the argument for units other than degrees; with angles, dspacing_ is
  // set by now.
  if (const auto bad = to_electron_volts(energy_, unit_, dspacing_.value_or(1.0)))
    refuse(col + " holds the angle " + number_text(energy_[*bad]) + " at line " +
           std::to_string(b.lines[*bad]) + ": a Bragg angle lies between 0 and 90 degrees");
  // A value can be finite as written and overflow when converted. It has to stop here, as the
  // steps that follow order and subtract the energies.
  for (std::size_t r = 0; r < energy_.size(); ++r)
    if (!std::isfinite(energy_[r]))
      refuse(col + ": the energy at line " + std::to_string(b.lines[r]) + " is not finite in eV");
}

// The PARFILE values as the programs will take them: refused where a run
// of them would be.
void Preparation::check_parameters() {
  // Runs after the options have replaced the chosen values, so it judges what will really be
  // written. The order of the tests matters: finite values first, then the signs, because the
  // square roots further down need limits of zero or more.
  const Parameters& p = out_.parameters;
  // The programs read every value as a finite 32-bit real.
  const std::pair<const char*, double> given[] = {{"X1", p.X1},     {"X2", p.X2},     {"XX1", p.XX1},
                                                  {"XX2", p.XX2},   {"FLAT", p.FLAT}, {"S", p.S}};
  for (const auto& [name, value] : given)
    if (!std::isfinite(static_cast<float>(value)))
      refuse(std::string(name) + "=" + number_text(value) +
             " is not a finite 32-bit number, which the programs cannot read");
  const std::string values = "X1=" + number_text(p.X1) + ", X2=" + number_text(p.X2);
  // The programs tell the scale of the limits by this value alone, so exactly 25 is refused as
  // well.
  if (!(p.X2 > kScaleLimit))
    refuse("the analysis range " + values + " ends at or below 25: the programs would read the "
           "limits as k (1/A), but the spectrum is on the energy scale; the range must end above 25 eV");
  if (!(p.X1 >= 0.0f) || !(p.XX1 >= 0.0f) || !(p.XX2 >= 0.0f))
    refuse("the limits X1=" + number_text(p.X1) + ", XX1=" + number_text(p.XX1) + ", XX2=" +
           number_text(p.XX2) + " must lie at or above the edge (0 eV)");
  // Rebuilds the programs' k grid in float and places the limits on it with their own constant, so
  // that the count of steps agrees with theirs and not with a more exact conversion.
  std::array<float, kGridPoints> grid{};
  for (int i = 0; i < kGridPoints; ++i) grid[static_cast<std::size_t>(i)] = static_cast<float>(i) * kGridStep;
  const float kmin = kKPerSqrtEVf * std::sqrt(p.X1);
  const float kmax = kKPerSqrtEVf * std::sqrt(p.X2);
  // Steps between the grid points nearest the two limits. With X1 = 30 (k = 2.806, index 45), X2 =
  // 33 (k = 2.943, index 47) gives 2 and is refused, while X2 = 36 (k = 3.074, index 49) gives 4
  // and passes. Limits in the wrong order give a negative count and are refused by the same test.
  const int nr = nearest_index(grid, kmax) - nearest_index(grid, kmin);
  if (nr < kMinAnalysisPoints)
    refuse("the analysis range " + values + " eV (k " + fixed_text(kmin, 3) + " to " + fixed_text(kmax, 3) +
           " 1/A) is shorter than 3 steps of the programs' k grid (0.0625 1/A); the data end " +
           fixed_text(out_.spectrum.x.back(), 1) + " eV above E0");
  if (p.XX1 > p.XX2)
    refuse("the window XX1=" + number_text(p.XX1) + " to XX2=" + number_text(p.XX2) + " is out of order");
  if (!(p.FLAT >= 0.0f && p.FLAT <= 1.0f))
    refuse("FLAT=" + number_text(p.FLAT) + " lies outside 0 to 1");
  // A negative power of k divides by k, which at k = 0 has no finite value.
  if (p.KPOWER < 0 && !(kKPerSqrtEVf * std::sqrt(p.XX1) > 0.0f))
    refuse("KPOWER=" + std::to_string(p.KPOWER) + " is negative and the window starts at k = 0");
  // From here on the values can be run, only perhaps not as meant, so these cases warn and do not
  // refuse.
  const double last = out_.spectrum.x.back();
  if (p.X2 > last)
    warn("the analysis range ends at X2=" + number_text(p.X2) + " eV, beyond the last point (" +
         fixed_text(last, 1) + " eV): the programs take the spectrum as 0 there");
  if (p.XX1 < p.X1 || p.XX2 > p.X2)
    warn("the window " + number_text(p.XX1) + " to " + number_text(p.XX2) +
         " eV reaches outside the analysis range " + number_text(p.X1) + " to " + number_text(p.X2) +
         " eV, where chi(k) counts as 0");
}

// The order of the steps is fixed by what they overwrite: energies and mu are formed in file
// order, then sorted and merged; E0 and the edge step come from the merged data; the XANES is
// taken before mu_ is normalised; binning and the change to float come last. Too few points above
// the edge end the run early in xanes_only(), either before or after binning.
PreparedRecord Preparation::run() {
  out_.source = source_;
  out_.name = choose_name();
  // Said only when the suffix was added here. Reading scan.dat into its own folder gives scan_prep
  // and the note; a source whose own name ends in "_prep" gives none.
  if (opt_.name.empty() && out_.name.ends_with(kClashSuffix) &&
      !source_.stem().string().ends_with(kClashSuffix))
    say("The spectrum is " + out_.name + ".dat: " + source_.filename().string() +
        " is the file read (--name gives another name)");
  // choose_name() does not look at the scan, so a null one can wait until here. Every later step
  // reads it and relies on this test and the next.
  if (block_ == nullptr)
    throw Refusal("Error reading file " + file_ + ": no data rows (no line holds only numbers)");
  const Scan& b = *block_;
  if (b.problem) throw Refusal("Error reading file " + file_ + ": " + *b.problem);
  for (const std::string& w : origin_.warnings) warn(w);
  if (b.columns < 2)
    refuse("the data rows (lines " + std::to_string(b.lines.front()) + " to " +
           std::to_string(b.lines.back()) + ") hold one value each: an energy and mu need two columns");
  out_.points_read = b.rows();
  say("Read " + file_ + " (" + origin_.format_text + "): " +
      std::to_string(b.rows()) + " rows of " + std::to_string(b.columns) + " values, lines " +
      std::to_string(b.lines.front()) + " to " + std::to_string(b.lines.back()));

  // The columns must be known before the energies can be taken, and form_mu is given the energies
  // already in eV.
  choose_columns();
  take_energies();
  FormedMu formed = form_mu(b, recipe_, energy_, file_);
  out_.formula = formed.formula;
  mu_ = std::move(formed.mu);
  for (std::string& n : formed.notes) say(n);
  say("Energy: column " + std::to_string(energy_col_ + 1) + " (" + shown(column_name(b, energy_col_)) +
      "), " + unit_name(unit_) + (unit_ == EnergyUnit::degrees ? " (Bragg law, d = " + number_text(*dspacing_) + " A)" : "") +
      ", " + unit_how_ + "; mu = " + out_.formula);

  // From here the rows no longer match b.lines, and front() and back() of energy_ are the lowest
  // and highest energy of the scan.
  out_.points_merged = sort_and_merge(energy_, mu_);
  stated_ = b.edge;
  if (stated_) out_.e0_stated = stated_->energy;

  // E0.
  std::string how;
  // E0 must lie strictly inside the scan, so that there are data on both sides of it for the
  // pre-edge and post-edge fits.
  if (opt_.e0) {
    const double e0 = *opt_.e0;
    if (!std::isfinite(e0) || e0 <= energy_.front() || e0 >= energy_.back())
      throw Refusal("Error: --e0 " + number_text(e0) + " lies outside the scan of " + file_ + " (" +
                    fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) + " eV)");
    out_.e0 = e0;
    how = "as --e0 gives";
  } else {
    const auto i = find_e0(energy_, mu_);
    if (!i)
      refuse("no rise in the data, so no edge to find: mu = " + out_.formula + " does not increase "
             "anywhere inside the scan (" + fixed_text(energy_.front(), 2) + " to " + fixed_text(energy_.back(), 2) +
             " eV); check the columns, or give --e0");
    // An index comes back, so E0 found this way is a measured energy, not one between two points.
    // e0_found is set only in this branch; an E0 from --e0 is not recorded as found.
    out_.e0 = energy_[*i];
    out_.e0_found = out_.e0;
    how = "found at the largest derivative of mu, after a light smoothing";
  }
  const double e0 = out_.e0;
  std::string e0_line = "E0 = " + eV(e0) + ", " + how;
  if (stated_) {
    // The stated energy is only a check: it never replaces E0, however far apart the two are.
    const double apart = std::fabs(e0 - stated_->energy);
    e0_line += "; the file states " + eV(stated_->energy) + " (" + stated_->where + "), " +
               fixed_text(apart, 2) + " eV apart";
    if (apart > kStatedTolerance)
      warn("E0 = " + eV(e0) + " and the edge energy the file states, " + eV(stated_->energy) +
           ", differ by " + fixed_text(apart, 1) + " eV: more than chemical shifts of an edge (about 20 eV). "
           "A glitch may have been taken for the edge, or it is another edge: look at the data, and "
           "give --e0 if needed");
  } else {
    e0_line += "; the file states no edge energy";
  }
  say(e0_line);
  if (!(e0 >= kLowestEdge && e0 <= kHighestEdge))
    warn("E0 = " + eV(e0) + " lies outside the energies of X-ray absorption edges (about 100 eV to "
         "150 keV): check the energy column and its units (--units)");

  // Counted on the merged points before binning, strictly above the start of the range. It is used
  // only after the XANES is made, since a scan too short for EXAFS still gets that.
  std::size_t above = 0;
  for (const double e : energy_)
    if (e - e0 > kRangeStart) ++above;

  // The edge step, the XANES and the normalisation.
  edge_ = edge_step(energy_, mu_, e0);
  // The step divides mu in the normalisation, so zero, negative and NaN values must all stop here;
  // the negated test covers the three.
  out_.edge_step = edge_.step;
  if (!(edge_.step > 0) || !std::isfinite(edge_.step))
    refuse("the edge step at E0 = " + eV(e0) + " is " + number_text(edge_.step) +
           " (post-edge curve minus pre-edge line): zero or below, mu does not rise across the edge; "
           "check the columns, or give --e0");
  // Set before the XANES text is made, which carries the title.
  out_.spectrum.title = b.title.empty() ? clean_title(source_.filename().string()) : b.title;
  // Uses mu_ as measured, with every merged point. It has to come before normalize() and
  // bin_points(), which overwrite mu_.
  out_.xanes = nor_text(xanes(energy_, mu_, e0, edge_), e0, edge_,
                        {out_.spectrum.title, source_.filename().string(), out_.formula});
  const char* post_kind = edge_.post_degree == 2 ? "quadratic" : edge_.post_degree == 1 ? "line" : "constant";
  out_.normalized = !opt_.raw;
  say("Edge step " + significant(edge_.step) + ": pre-edge line over " +
      fixed_text(edge_.pre_from, 1) + " to " + fixed_text(edge_.pre_to, 1) + " eV (" + points(edge_.pre_points) +
      "), post-edge " + post_kind + " over " + fixed_text(edge_.post_from, 1) + " to " +
      fixed_text(edge_.post_to, 1) + " eV (" + points(edge_.post_points) + ")");
  // A short scan is still normalised, but over the near-edge structure, so the step depends on
  // where the data happen to end.
  if (edge_.post_from < kPostEdgeStart)
    warn("file " + file_ + ": the post-edge curve is fitted over " + fixed_text(edge_.post_from, 1) + " to " +
         fixed_text(edge_.post_to, 1) + " eV above E0, inside the near-edge structure (the data end at E0 + " +
         fixed_text(energy_.back() - e0, 1) + " eV): the edge step " + significant(edge_.step) +
         " and the normalisation are rough; a scan to E0 + " + fixed_text(kPostEdgeStart + 50, 0) +
         " eV or beyond normalises reliably");
  if (above < static_cast<std::size_t>(kMinPointsAbove)) return xanes_only(above);
  if (opt_.raw) {
    say("mu written as measured (--raw)");
    // Matters only for raw mu: dividing by the step brings the height of the edge to 1 otherwise.
    if (edge_.step < kRawStepLow || edge_.step > kRawStepHigh)
      warn("the edge step " + significant(edge_.step) +
           " lies outside 0.05 to 20: the programs' smoothing search is tuned to absorption of "
           "order 1 and may not settle; leave out --raw to write mu normalised");
  } else {
    say("mu written normalised: (mu - pre-edge line) / edge step");
    normalize(energy_, mu_, e0, edge_);
  }

  // E - E0, at most 1000 points, as 32-bit values strictly ascending.
  std::vector<double> x(energy_.size());
  // The offsets stay in double until after binning; rounding them to float earlier would put the
  // rounding into the bin averages.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = energy_[i] - e0;
  const std::size_t before_binning = x.size();
  // Replaces x and mu_ together when there are more points than the limit, so the old count is
  // kept above for the summary.
  binning_ = bin_points(x, mu_, kMaxPoints);
  out_.binned = binning_.binned;
  Spectrum& sp = out_.spectrum;
  sp.x.reserve(x.size());
  sp.mu.reserve(x.size());
  // Neighbours that fall on the same float become one point with the mean of their mu, which keeps
  // the written x strictly ascending. Near 1000 eV floats lie about 0.00006 apart, so 1000.00001
  // and 1000.00002 both become 1000. A NaN offset equals nothing, not even itself: the group stays
  // empty, its mean is NaN, and the test below refuses it before i = j could repeat the turn.
  for (std::size_t i = 0; i < x.size();) {
    const float xf = static_cast<float>(x[i]);
    double sum = 0;
    std::size_t j = i;
    for (; j < x.size() && static_cast<float>(x[j]) == xf; ++j) sum += mu_[j];
    const float muf = static_cast<float>(sum / static_cast<double>(j - i));
    if (!std::isfinite(xf) || !std::isfinite(muf))
      refuse("the point at " + eV(x[i] + e0) +
             " does not fit a 32-bit real (E - E0 " + number_text(x[i]) + ", mu " +
             number_text(sum / static_cast<double>(j - i)) + ")");
    sp.x.push_back(xf == 0.0f ? 0.0f : xf);  // no -0
    sp.mu.push_back(muf);
    i = j;
  }
  // Binning does not promise to reach the limit: points far apart each keep a bin of their own.
  if (sp.x.size() > static_cast<std::size_t>(kMaxPoints))
    refuse("the scan spans " + fixed_text(energy_.back() - energy_.front(), 0) +
           " eV with points too far apart to fit 1000 bins");
  out_.points_written = static_cast<int>(sp.x.size());
  std::string counts = "Points: " + std::to_string(out_.points_read) + " read, " +
                       std::to_string(out_.points_merged) + " merged (equal energies)";
  if (binning_.binned) {
    counts += ", " + std::to_string(before_binning) + " averaged into bins (above the edge " +
              number_text(binning_.above_width) + " 1/A wide, at most half the programs' k step; below it " +
              number_text(binning_.below_width) + " eV";
    if (binning_.beyond_width > 0) counts += "; beyond k = 19.9375 1/A " + number_text(binning_.beyond_width) + " 1/A";
    counts += ") to keep within the programs' 1000 points";
  }
  counts += ", " + std::to_string(out_.points_written) + " written";
  say(counts);
  // Counted again on what is to be written, because bins and equal floats may have left fewer
  // points above the edge than the count made earlier.
  std::size_t above_written = 0;
  for (const float v : sp.x)
    if (v > kRangeStart) ++above_written;
  if (above_written < static_cast<std::size_t>(kMinPointsAbove)) return xanes_only(above_written);

  // The spectrum's name, the PARFILE values.
  sp.source = out_.name + ".dat";
  // The choice is made from the floats as written, so the end of the range follows the last
  // written point and not the last one measured.
  const std::vector<double> xs(sp.x.begin(), sp.x.end());
  ParfileChoice choice = choose_parfile(xs);
  Parameters& p = out_.parameters;
  p.FNAME = out_.name + ".dat";
  p.X1 = choice.X1;
  p.X2 = choice.X2;
  p.XX1 = choice.XX1;
  p.XX2 = choice.XX2;
  p.FLAT = choice.FLAT;
  p.KPOWER = choice.KPOWER;
  p.S = choice.S;
  parfile_reasons_ = std::move(choice.reasons);
  std::vector<std::string> given;
  // Each option replaces its own values and nothing else. With --range alone, the window stays as
  // chosen from the data, may then reach outside the range, and is reported by check_parameters().
  // The comma operators keep the assignments and the note under the one condition.
  if (opt_.range) p.X1 = (*opt_.range)[0], p.X2 = (*opt_.range)[1], given.push_back("--range");
  if (opt_.window) p.XX1 = (*opt_.window)[0], p.XX2 = (*opt_.window)[1], given.push_back("--window");
  if (opt_.flat) p.FLAT = *opt_.flat, given.push_back("--flat");
  if (opt_.kpower) p.KPOWER = *opt_.kpower, given.push_back("--kpower");
  if (opt_.s) p.S = *opt_.s, given.push_back("--s");
  check_parameters();
  std::string line = parfile_text(p);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  say("PARFILE: " + line);
  // The reasons describe the chosen values, including those an option has replaced; the line after
  // them names the options that did so.
  for (const std::string& r : parfile_reasons_) say("  " + r);
  if (!given.empty()) {
    std::string g;
    for (const std::string& s : given) g += (g.empty() ? "" : ", ") + s;
    say("  (values of " + g + " as given, in place of the ones chosen)");
  }
  // Taken before out_ is moved. Written inside the braces it would be evaluated after the move and
  // describe an emptied result.
  Record r = record();
  return {std::move(out_), std::move(r)};
}

// A scan with too few points above the edge for the analysis: the XANES
// alone, without the spectrum and PARFILE of the EXAFS part, said so.
PreparedRecord Preparation::xanes_only(std::size_t above) {
  const double e0 = out_.e0;
  // Sets the mark by which record() writes nulls for the spectrum and the parfile.
  out_.exafs_refused = "only " + std::to_string(above) + " points lie above E0 + 30 eV (E0 = " + eV(e0) +
                       ", the data end at " + eV(energy_.back()) + "): the EXAFS analysis needs at least " +
                       std::to_string(kMinPointsAbove);
  // Comes before record(), so that the warning is part of the provenance.
  warn("file " + file_ + ": no EXAFS part: " + *out_.exafs_refused + ", so no " + out_.name +
       ".dat and no PARFILE are written; " + out_.name + ".nor holds the XANES");
  // Refers to the spectrum, which is not written here. Its points and the parameters are cleared
  // so that none are handed on, but its title stays, as the record still uses it.
  out_.normalized = false;
  out_.spectrum.x.clear();
  out_.spectrum.mu.clear();
  out_.parameters = Parameters{};
  Record r = record();
  return {std::move(out_), std::move(r)};
}

// Reads the members as they stand, so it must be called last, after the final warning and before
// out_ is moved. The scan must not be null and must have rows, which run() has made sure of by
// then.
Record Preparation::record() const {
  const Parameters& p = out_.parameters;
  Record columns = Record::array();
  for (const PrepColumn& c : out_.columns) {
    Record o;
    o["number"] = c.number;
    o["label"] = c.label;
    o["role"] = c.role;
    columns.push_back(std::move(o));
  }
  Record pre, post, bins;
  pre["from"] = record_number(edge_.pre_from);
  pre["to"] = record_number(edge_.pre_to);
  pre["points"] = edge_.pre_points;
  pre["at_e0"] = record_number(edge_.pre_at_e0);
  pre["slope"] = record_number(edge_.pre_slope);
  post["from"] = record_number(edge_.post_from);
  post["to"] = record_number(edge_.post_to);
  post["points"] = edge_.post_points;
  post["degree"] = edge_.post_degree;
  post["coefficients"] =
      Record::array({record_number(edge_.post[0]), record_number(edge_.post[1]), record_number(edge_.post[2])});
  // The widths mean something only if points were binned; otherwise no keys are added.
  if (binning_.binned) {
    bins["above_edge_k"] = record_number(binning_.above_width);
    bins["below_edge_eV"] = record_number(binning_.below_width);
    bins["beyond_grid_k"] = record_number(binning_.beyond_width);
  }
  auto floats = [](const std::array<float, 2>& a) { return Record::array({record_number(a[0]), record_number(a[1])}); };
  // Only options that were given get a key, so default options leave the object empty.
  Record options = Record::object();
  if (!opt_.energy.empty()) options["energy"] = opt_.energy;
  if (opt_.mu) options["mu"] = *opt_.mu;
  if (opt_.trans) options["trans"] = *opt_.trans;
  if (opt_.fluo) options["fluo"] = *opt_.fluo;
  if (opt_.e0) options["e0"] = record_number(*opt_.e0);
  if (opt_.raw) options["raw"] = true;
  if (!opt_.units.empty()) options["units"] = opt_.units;
  if (opt_.dspacing) options["dspacing"] = record_number(*opt_.dspacing);
  if (!opt_.name.empty()) options["name"] = opt_.name;
  if (opt_.range) options["range"] = floats(*opt_.range);
  if (opt_.window) options["window"] = floats(*opt_.window);
  if (opt_.flat) options["flat"] = record_number(*opt_.flat);
  if (opt_.kpower) options["kpower"] = *opt_.kpower;
  if (opt_.s) options["s"] = record_number(*opt_.s);

  Record o;
  o["source"] = source_.filename().string();
  o["source_path"] = file_;
  o["sha256"] = origin_.sha256;
  o["bytes"] = origin_.bytes;
  o["format"] = origin_.format;
  o["data_lines"] = Record::array({block_->lines.front(), block_->lines.back()});
  o["columns"] = std::move(columns);
  o["formula"] = out_.formula;
  o["energy_units"] = unit_name(unit_);
  o["energy_units_how"] = unit_how_;
  o["dspacing"] = record_number(dspacing_);
  o["e0"] = record_number(out_.e0);
  o["e0_found"] = record_number(out_.e0_found);
  o["e0_stated"] = record_number(out_.e0_stated);
  o["e0_stated_where"] = stated_ ? Record(stated_->where) : Record(nullptr);
  o["edge_step"] = record_number(out_.edge_step);
  o["pre_edge"] = std::move(pre);
  o["post_edge"] = std::move(post);
  o["normalized"] = out_.normalized;
  o["points_read"] = out_.points_read;
  o["points_merged"] = out_.points_merged;
  o["points_written"] = out_.points_written;
  o["binned"] = out_.binned;
  o["bins"] = std::move(bins);
  o["title"] = out_.spectrum.title;
  o["xanes"] = out_.name + ".nor";
  // The keys for the spectrum and the parfile exist in both cases, null on refusal, and the reason
  // is added only then.
  if (out_.exafs_refused) {
    o["spectrum"] = nullptr;
    o["parfile"] = nullptr;
    o["exafs_refused"] = *out_.exafs_refused;
  } else {
    o["spectrum"] = out_.spectrum.source;
    o["parfile"] = Record::array({p.FNAME, record_number(p.X1), record_number(p.X2), record_number(p.XX1),
                                  record_number(p.XX2), record_number(p.FLAT), p.KPOWER, record_number(p.S)});
  }
  o["options"] = std::move(options);
  o["warnings"] = out_.warnings;
  o["version"] = version();
  return o;
}

}  // namespace

// The digest and the size are those of the very bytes that were parsed, not of a second reading of
// the file. The warnings are left empty for the caller to add to.
ScanOrigin origin_of(const ScanSource& source, const SourceBytes& bytes) {
  ScanOrigin o;
  o.path = bytes.path;
  o.sha256 = sha256_hex(bytes.bytes);
  o.bytes = bytes.bytes.size();
  o.format = source.format;
  o.format_text = source.format_text;
  return o;
}

// The object refers to the origin and the options without copying them, which holds because it
// lives only for this one expression.
PreparedRecord prepare_scan_record(const Scan* scan, const ScanOrigin& origin, const PrepOptions& options) {
  return Preparation(scan, origin, options).run();
}

// A file's last block of rows is its data; blocks before it that are long
// enough to be data are said to be left out.
PreparedRecord prepare_record(std::string_view text, const std::filesystem::path& source,
                              const PrepOptions& options) {
  const SourceBytes bytes{source, text};
  const ScanSource src = read_source(bytes);
  ScanOrigin origin = origin_of(src, bytes);
  // Points into src, which therefore has to live until the scan has been prepared. A file without
  // scans gives null, which run() refuses with a message.
  const Scan* last = src.scans.empty() ? nullptr : &src.scans.back();
  if (last != nullptr && !last->problem) {
    int data_like = 0;
    // The last block is left out of the count, and a file with one block never enters the loop.
    // Short earlier blocks, such as numbers in a header, are passed over without a warning.
    for (std::size_t i = 0; i + 1 < src.scans.size(); ++i)
      if (src.scans[i].rows() >= kMinPointsAbove) ++data_like;
    if (data_like > 0)
      origin.warnings.push_back("the file holds " + std::to_string(src.scans.size()) +
                                " blocks of rows; only the last (lines " + std::to_string(last->lines.front()) +
                                " to " + std::to_string(last->lines.back()) +
                                ") is read, the rows after the last line holding a word");
  }
  return prepare_scan_record(last, origin, options);
}

Prepared prepare_text(std::string_view text, const std::filesystem::path& source,
                      const PrepOptions& options) {
  PreparedRecord r = prepare_record(text, source, options);
  // The record is complete by now; its text is stored in the result, so the caller gets the files'
  // contents and their provenance together.
  r.prepared.provenance = record_text(r.record);
  // Moved by name because a member of a local is not moved by a plain return; it would be copied.
  return std::move(r.prepared);
}

}  // namespace chiextract::beamline

namespace chiextract {

Prepared prepare(const std::filesystem::path& file, const PrepOptions& options) {
  // Holds the bytes that the steps below only view, so it must stay alive until prepare_text
  // returns.
  const std::string text = read_text_file(file.string(), file.string());
  return beamline::prepare_text(text, file, options);
}

}  // namespace chiextract
