// The steps that make the fixtures of the table of user mistakes.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "user_mistakes.hpp"

namespace e2e {

namespace {

// A text attribute of an HDF5 object.
void text_attribute(hid_t object, const char* name, const std::string& value) {
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, value.size());
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attribute = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(attribute, type, value.data());
  H5Aclose(attribute);
  H5Sclose(space);
  H5Tclose(type);
}

}  // namespace

// A file of the given text.
Step text_file(std::string name, std::string text) {
  return [=](const Scratch& dir) { dir.write(name, text); };
}

Step parfile(std::string text) { return text_file("PARFILE", std::move(text)); }

// A bundled file copied in, under its own name or `as`.
Step copy_of(fs::path from, std::string as) {
  return [=](const Scratch& dir) { dir.copy_in(from, as); };
}

// A raw beamline file of the project's copies.
Step raw_file(std::string name) { return copy_of(kRawDir / name); }

// A spectrum file made from a bundled one with each point (x, mu) changed.
Step points_of(fs::path from, std::string as,
               std::function<void(std::vector<std::pair<double, double>>&)> edit) {
  return [=](const Scratch& dir) {
    Points p = read_points(from);
    edit(p.xy);
    dir.write(as, write_points(p));
  };
}

// A text file made from a bundled one with one line (from 1) replaced.
Step line_replaced(fs::path from, std::string as, std::size_t line, std::string by) {
  return [=](const Scratch& dir) {
    std::vector<std::string> lines = split_lines(read_file(from));
    lines.at(line - 1) = by;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir.write(as, text);
  };
}

// A program run in the folder first (a run to plot or export, a
// preparation to batch), which must end with exit status 0.
Step ran(const Tool& tool, std::vector<std::string> args) {
  return [=](const Scratch& dir) {
    const RunResult r = run(dir, Program{tool.name, tool.path}, args);
    ASSERT_EQ(r.status, 0) << tool.name << ": " << r.out << r.err;
  };
}

// A raw file cut after `last_ev`: a XANES scan.
Step raw_cut(std::string name, std::string as, double last_ev) {
  return [=](const Scratch& dir) {
    std::string text;
    for (const std::string& l : split_lines(read_file(kRawDir / name)))
      if (l.starts_with("#") || std::stod(l) <= last_ev) text += l + "\n";
    dir.write(as, text);
  };
}

// A column file made of a raw file's rows, under `header`, its first column
// (the energy, eV) changed by `first`: its rows alone, in keV, a Bragg
// angle.
Step rows_of(std::string name, std::string as, std::string header, std::function<double(double)> first) {
  return [=](const Scratch& dir) {
    std::string text = header;
    for (const std::string& l : split_lines(read_file(kRawDir / name))) {
      std::istringstream words(l);
      std::vector<double> v;
      for (double x; words >> x;) v.push_back(x);
      std::string rest;
      words.clear();
      if (v.size() < 2 || (words >> rest) || l.starts_with("#")) continue;
      std::ostringstream row;
      row.precision(10);
      row << first(v[0]);
      for (std::size_t c = 1; c < v.size(); ++c) row << ' ' << v[c];
      text += row.str() + "\n";
    }
    dir.write(as, text);
  };
}
double same(double e) { return e; }
double kev_of(double e) { return e / 1000.0; }
// The Bragg angle (degrees) of Si(111) as feo_rt1.xdi states it, d = 3.13553 A.
double feo_theta(double e) { return std::asin(12398.4198 / (2 * 3.13553 * e)) * 180 / 3.141592653589793; }

// An Athena project of the bundled ones (tests/data/athena),
// under its own name; with `cut`, only its first `cut` bytes (a download
// cut short).
Step project(std::string name, std::size_t cut) {
  return [=](const Scratch& dir) {
    const std::string bytes = read_file(kRawDir.parent_path() / "athena" / name);
    dir.write(name, cut ? bytes.substr(0, cut) : bytes);
  };
}

// An HDF5 file of quick scans made from the raw APS10BM_2019.dat (energy,
// Io, It of every row): `entries` top-level groups (one: "entry", else
// "1.1", "2.1", ...), each holding data/energy [points] in eV (in keV with
// its units attribute saying so, when `kev`) and the stacks data/I0 and
// data/I1 [spectra, points], written with libhdf5.
Step quick_scans_h5(std::string name, hsize_t spectra, int entries, bool kev, ScanEdit edit, bool left_open) {
  return [=](const Scratch& dir) {
    std::ifstream in(kRawDir / "APS10BM_2019.dat");
    std::vector<double> energy, i0, i1;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::array<double, 5> v{};
      std::size_t n = 0;
      while (n < v.size() && words >> v[n]) ++n;
      std::string rest;
      if (n == v.size() && !(words >> rest)) energy.push_back(v[0]), i0.push_back(v[1]), i1.push_back(v[2]);
    }
    const hsize_t points = energy.size();
    std::vector<double> s0, s1;
    for (hsize_t k = 0; k < spectra; ++k) {
      for (hsize_t p = 0; p < points; ++p) s0.push_back(i0[p]), s1.push_back(i1[p] * (1.0 - 0.01 * static_cast<double>(k)));
      if (edit) edit(k, std::span(s0).subspan(k * points, points), std::span(s1).subspan(k * points, points));
    }
    // A writer in SWMR mode that dies: a child process writes the file and
    // ends without closing it, the flag of a writer still open set.
    const pid_t writer = left_open ? fork() : 0;
    if (writer > 0) {
      waitpid(writer, nullptr, 0);
      return;
    }
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    if (left_open) H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    const hid_t file = H5Fcreate(dir.file(name).c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
    H5Pclose(fapl);
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    for (int e = 0; e < entries; ++e) {
      const std::string group = entries == 1 ? "entry" : std::to_string(e + 1) + ".1";
      const auto write = [&](const char* path, int rank, const hsize_t* dims, const std::vector<double>& v,
                             const char* units = nullptr) {
        const hid_t space = H5Screate_simple(rank, dims, nullptr);
        const hid_t set = H5Dcreate2(file, (group + "/data/" + path).c_str(), H5T_IEEE_F64LE, space, lcpl,
                                     H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
        if (units) text_attribute(set, "units", units);
        H5Dclose(set);
        H5Sclose(space);
      };
      const hsize_t stack[2] = {spectra, points};
      std::vector<double> in_kev = energy;
      for (double& e : in_kev) e /= 1000.0;
      if (kev)
        write("energy", 1, &points, in_kev, "keV");
      else
        write("energy", 1, &points, energy);
      write("I0", 2, stack, s0);
      write("I1", 2, stack, s1);
    }
    H5Pclose(lcpl);
    if (left_open) {
      H5Fstart_swmr_write(file);
      H5Fflush(file, H5F_SCOPE_GLOBAL);
      _exit(0);
    }
    H5Fclose(file);
  };
}

std::vector<std::string> tables() { return {std::begin(kNoTables), std::end(kNoTables)}; }
std::vector<std::string> with_tables(std::vector<std::string> more) {
  std::vector<std::string> t = tables();
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

}  // namespace e2e
