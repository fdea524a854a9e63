// Prepared folders into Athena groups: the provenance record gives E0 and
// the normalisation, NAME.dat (a XANES folder: NAME.nor) the points.
#include "export/athena_project.hpp"

#include <cmath>

#include "readers/athena/gzip.hpp"
#include "readers/athena/write.hpp"
#include "provenance/provenance.hpp"
#include "chiextract/chiextract.hpp"
#include "figures/nor_file.hpp"
#include "readers/numbers.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"

namespace chiextract::exporting {

using detail::fixed_text;
using detail::read_text_file;
using detail::shortest_text;
using detail::write_text;

namespace {

namespace fs = std::filesystem;
namespace athena = beamline::athena;

// Puts the folder's name in front of the detail. It never returns, so code after a failed check
// may rely on the checked condition, as figure() does when it dereferences its optional.
[[noreturn]] void refuse(const fs::path& folder, const std::string& detail) {
  throw Refusal("Error: folder " + folder.string() + ": " + detail);
}

// Exactly one record is accepted: none leaves no E0, and several would leave NAME ambiguous. The
// error code is tested before the count, so a folder that cannot be listed is not reported as an
// empty one.
fs::path record_of(const fs::path& folder) {
  std::error_code ec;
  const std::vector<fs::path> found = beamline::records_in(folder, ec);
  if (ec) refuse(folder, "cannot be read (" + ec.message() + ")");
  if (found.size() != 1)
    refuse(folder, found.empty() ? "holds no NAME.prep.json: give folders written by chiextract-prep"
                                 : "holds " + std::to_string(found.size()) +
                                       " NAME.prep.json records: give a folder of one preparation");
  return found.front();
}

// A figure the group needs: refused when the record gives none or one not finite.
double figure(const std::optional<double>& v, const fs::path& folder, const char* key) {
  // The finite test matters as much as the presence test, since a NaN or an infinity would
  // otherwise be written into the project as text.
  if (!v || !std::isfinite(*v)) refuse(folder, std::string("its record gives no ") + key + " figure");
  return *v;
}

// A range's end of an edge fit the record may lack.
template <class Fit>
std::optional<double> end_of(const std::optional<Fit>& fit, double Fit::*end) {
  // The pointer to member lets the pre-edge and post-edge types share this helper. An absent fit
  // becomes an empty optional, which figure() then refuses under the key's name.
  return fit ? std::optional((*fit).*end) : std::nullopt;
}

std::string text(double v) { return shortest_text(v); }
// Takes an energy above the edge and gives k, which grows with its square root: four times the
// energy doubles k. Energies below the edge are raised to 0 first, so they give k = 0 and not the
// NaN of a negative root.
std::string k_text(double e) { return fixed_text(kKPerSqrtEVDouble * std::sqrt(std::max(e, 0.0)), 3); }

// The group's label: an Athena group's whole label (blanks around it
// aside), else NAME.
std::string label_of(const beamline::Provenance& o, const std::string& name) {
  if (o.format_facts.is_object()) {
    const auto it = o.format_facts.find("label");
    if (it != o.format_facts.end() && it->is_string()) {
      // The view points into the JSON string held by the record, so the label is copied on return.
      // A label of blanks only falls through to NAME.
      const std::string_view label = beamline::trim(it->get_ref<const std::string&>());
      if (!label.empty()) return std::string(label);
    }
  }
  return name;
}

// The points of a folder: NAME.dat's (E0 + each abscissa, mu as written),
// or for a XANES alone NAME.nor's (energies and mu as measured).
void points_of(const fs::path& folder, const std::string& name, const beamline::Provenance& o, double e0,
               athena::GroupToWrite& g) {
  // A record whose EXAFS was refused marks a XANES folder. Its NAME.nor already holds absolute
  // energies, so E0 is not added here.
  if (o.exafs_refused) {
    const fs::path nor = folder / (name + ".nor");
    const figures::NorFile x = figures::parse_nor(read_text_file(nor.string(), nor.string()), nor.string());
    g.x = x.energy;
    g.y = x.mu;
    return;
  }
  const Spectrum sp = read_spectrum(folder / (name + ".dat"));
  g.x.reserve(sp.x.size());
  for (std::size_t i = 0; i < sp.x.size(); ++i) {
    // The sum is formed and kept in double: near 7112 eV neighbouring floats lie about 0.0005 eV
    // apart, which would blur fine energy steps.
    g.x.push_back(e0 + static_cast<double>(sp.x[i]));
    g.y.push_back(static_cast<double>(sp.mu[i]));
  }
}

// Reads the record, checks it, loads the points and then writes the arguments. The points must
// come before the arguments, because bkg_spl2, npts, xmin and xmax are taken from g.x. The number
// n serves only to form the group id, so the caller gives each folder a different one.
athena::GroupToWrite group_of(const fs::path& folder, std::size_t n) {
  const fs::path record_path = record_of(folder);
  beamline::Provenance o;
  try {
    o = beamline::read_provenance(read_text_file(record_path.string(), record_path.string()));
  } catch (const beamline::ProvenanceProblem& e) {
    refuse(folder, record_path.filename().string() + ": " + e.what());
  }
  std::string name = record_path.filename().string();
  // Cuts the record suffix to get NAME, so NAME.prep.json gives NAME. This relies on records_in
  // returning only names that end in kRecordSuffix; a shorter name would make the unsigned
  // subtraction wrap.
  name.resize(name.size() - beamline::kRecordSuffix.size());
  const double e0 = figure(o.e0, folder, "e0");
  const bool xanes = o.exafs_refused.has_value();
  if (!xanes && !o.parfile) refuse(folder, "its record gives no analysis range (parfile)");
  // NAME.dat holds mu normalised unless --raw; NAME.nor mu as measured.
  const bool normalized = !xanes && o.normalized.value_or(true);
  // Mu that is already normalised has a step of 1, so its record needs no edge_step. Mu as
  // measured, which includes each XANES group, is refused without one.
  const double step = normalized ? 1.0 : figure(o.edge_step, folder, "edge_step");
  const int degree = o.post_edge ? o.post_edge->degree : beamline::ProvenancePostEdge{}.degree;
  const bool flatten = o.normalisation ? o.normalisation->flatten : true;

  athena::GroupToWrite g;
  g.id = athena::group_id(n);
  points_of(folder, name, o, e0, g);
  // Appends without looking for an earlier entry, so each key should be put once; the arguments
  // keep the order of these calls.
  const auto put = [&](std::string key, std::string value) { g.args.emplace_back(std::move(key), std::move(value)); };
  put("label", label_of(o, name));
  put("datatype", xanes ? "xanes" : "xmu");
  put("is_xmu", "1");
  put("is_chi", "0");
  put("is_xanes", xanes ? "1" : "0");
  put("is_nor", "0");
  put("is_merge", "");
  put("bkg_e0", text(e0));
  put("bkg_eshift", "0");
  put("bkg_pre1", text(figure(end_of(o.pre_edge, &beamline::ProvenancePreEdge::from), folder, "pre_edge.from")));
  put("bkg_pre2", text(figure(end_of(o.pre_edge, &beamline::ProvenancePreEdge::to), folder, "pre_edge.to")));
  put("bkg_nor1", text(figure(end_of(o.post_edge, &beamline::ProvenancePostEdge::from), folder, "post_edge.from")));
  put("bkg_nor2", text(figure(end_of(o.post_edge, &beamline::ProvenancePostEdge::to), folder, "post_edge.to")));
  // Athena counts the terms of the post-edge polynomial, not its degree: degree 1 gives 2 and
  // degree 2 gives 3. The clamp keeps the result within 1 to 3, so degree 3 also gives 3.
  put("bkg_nnorm", std::to_string(std::clamp(degree + 1, 1, 3)));
  put("bkg_step", text(step));
  put("bkg_fitted_step", text(step));
  // The step the preparation used, fixed: Athena shows it as it is, where
  // its own fit over the same ranges may differ by a point at their ends.
  put("bkg_fixstep", "1");
  put("bkg_flatten", flatten ? "1" : "0");
  put("bkg_rbkg", "1.0");
  put("bkg_kw", "2");
  put("bkg_dk", "1");
  put("bkg_kwindow", "hanning");
  put("bkg_spl1", "0");
  // The spline's upper end is the k of the last point, measured from E0. Without points it is 0,
  // which also avoids calling back() on an empty vector.
  put("bkg_spl2", k_text(g.x.empty() ? 0.0 : g.x.back() - e0));
  put("bkg_clamp1", "0");
  put("bkg_clamp2", "24");
  put("bkg_nclamp", "5");
  // Only a XANES folder can get here without a parfile, since others were refused above; its group
  // then carries no fft_kmin or fft_kmax.
  if (o.parfile) {
    put("fft_kmin", k_text(o.parfile->X1));
    put("fft_kmax", k_text(o.parfile->X2));
  }
  put("fft_dk", "1");
  put("fft_kwindow", "hanning");
  put("bft_rmin", "1");
  put("bft_rmax", "3");
  put("bft_dr", "0.0");
  put("bft_rwindow", "hanning");
  put("importance", "1");
  put("plot_scale", "1");
  put("plot_yoffset", "0");
  put("npts", std::to_string(g.x.size()));
  if (!g.x.empty()) {
    put("xmin", text(g.x.front()));
    put("xmax", text(g.x.back()));
  }
  put("file", o.source.value_or(""));
  put("datagroup", g.id);
  put("tag", g.id);
  return g;
}

}  // namespace

// All groups are built and compressed in memory before the single write at the end, so a folder
// refused midway leaves the output path untouched.
std::vector<std::string> write_athena_project(const std::vector<fs::path>& folders, const fs::path& out) {
  // A path ending in a slash has an empty file name. It is refused before any folder is read.
  if (out.filename().empty()) throw Refusal("Error: --athena " + out.string() + " names no file");
  std::vector<athena::GroupToWrite> groups;
  std::vector<std::string> lines;
  for (const fs::path& folder : folders) {
    // The size before the push is the group's number for its id, counted from 0; the console line
    // below uses the size after the push, counted from 1.
    groups.push_back(group_of(folder, groups.size()));
    const athena::GroupToWrite& g = groups.back();
    // Looks a value up in the arguments just written, so the console line shows the same label and
    // E0 text as the project. An unknown key gives an empty string.
    const auto arg = [&](std::string_view key) {
      for (const auto& [k, v] : g.args)
        if (k == key) return v;
      return std::string();
    };
    lines.push_back("group " + std::to_string(groups.size()) + ": " + arg("label") + " from " +
                    folder.string() + ", " + std::to_string(g.x.size()) + " points, E0 " + arg("bkg_e0") +
                    " eV");
  }
  const std::string bytes =
      athena::gzip(athena::perl_form_text(groups, "chiextract-export " + std::string(version())));
  // A bare file name has an empty parent path, which is replaced by the current directory for
  // write_text.
  const fs::path dir = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  write_text(dir, out.filename().string(), bytes);
  return lines;
}

}  // namespace chiextract::exporting
