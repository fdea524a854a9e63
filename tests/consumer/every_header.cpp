// A library user's program calling the functions of every installed
// header, linked against the installed package: a header whose library is
// not installed, or not in the CMake package, fails to link here. It
// prepares, merges, reads and exports the bundled files of DATA (the
// source tree's tests/data) into OUT and prints one line per header.
#include <chiextract/athena.hpp>
#include <chiextract/chiextract.hpp>
#include <chiextract/constants.hpp>
#include <chiextract/export.hpp>
#include <chiextract/hdf5.hpp>
#include <chiextract/prep.hpp>
#include <chiextract/merge.hpp>
#include <chiextract/series.hpp>

#include <iostream>
#include <type_traits>

namespace {

chiextract::PrepOptions transmission(const std::string& i0, const std::string& i1) {
  chiextract::PrepOptions options;
  options.trans = std::array<std::string, 2>{i0, i1};
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: every_header DATA OUT\n";
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::filesystem::path out = argv[2];
  try {
    // prep.hpp and chiextract.hpp: a raw file prepared, then reduced.
    const chiextract::Prepared pt =
        chiextract::prepare(data / "raw" / "pt_metal_rt.xdi", transmission("i0", "itrans"));
    const chiextract::Reduction r =
        chiextract::reduce(pt.parameters, pt.spectrum, chiextract::Variant::difference);
    std::cout << "prep.hpp, chiextract.hpp: E0 " << pt.e0 << " eV, S = " << r.S << " after "
              << r.passes.size() << " passes; the grid's " << chiextract::kGridPoints
              << " points (constants.hpp)\n";

    // merge.hpp: three repeats merged on their reference foil.
    chiextract::MergeOptions merge;
    merge.ref = std::array<std::string, 2>{"It", "Iref"};
    merge.ref_e0 = 6539.0;
    const chiextract::PreparedMerge merged = chiextract::prepare_merge(
        {data / "repeats" / "mno2_1.dat", data / "repeats" / "mno2_2.dat",
         data / "repeats" / "mno2_3.dat"},
        transmission("Io", "It"), merge);
    std::cout << "merge.hpp: " << merged.scans_used << " scans merged, the second shifted by "
              << merged.scans.at(1).energy_shift << " eV\n";

    // series.hpp: the merge's names of the last release, deprecated, still
    // the same types and the same merge.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    static_assert(std::is_same_v<chiextract::SeriesOptions, chiextract::MergeOptions>);
    const chiextract::PreparedSeries old = chiextract::prepare_series(
        {data / "repeats" / "mno2_1.dat", data / "repeats" / "mno2_2.dat",
         data / "repeats" / "mno2_3.dat"},
        transmission("Io", "It"), merge);
#pragma GCC diagnostic pop
    if (old.prepared.provenance != merged.prepared.provenance) throw chiextract::Refusal("series.hpp merged otherwise");
    std::cout << "series.hpp: prepare_series, SeriesOptions and PreparedSeries name the merge's\n";

    // athena.hpp: a project's groups, and the same project read once for them
    // and the first group's preparation.
    const auto groups = chiextract::read_athena(data / "athena" / "cu_ni_athena08.prj");
    std::cout << "athena.hpp: " << groups.size() << " groups, the first '" << groups.at(0).label
              << "'\n";
    const chiextract::AthenaProject project(data / "athena" / "cu_ni_athena08.prj");
    const chiextract::Prepared cu = project.prepare("1", chiextract::PrepOptions{});
    if (project.size() != groups.size()) throw chiextract::Refusal("athena.hpp read the groups otherwise");
    std::cout << "athena.hpp: AthenaProject prepares group 1 with E0 " << cu.e0 << " eV\n";

    // hdf5.hpp: the first spectrum of an HDF5 series prepared.
    const chiextract::PrepOptions h5 = transmission("data/I0", "data/I1");
    const chiextract::Hdf5Series series =
        chiextract::Hdf5Series::open(data / "hdf5" / "mno2_series.h5", h5, {});
    const chiextract::Hdf5Block block = series.read(0, 1);
    const chiextract::Prepared first = chiextract::prepare_hdf5(series, block.spectra.at(0), h5);
    std::cout << "hdf5.hpp: " << series.size() << " spectra, the first's E0 " << first.e0
              << " eV\n";

    // export.hpp: the Pt foil's chi(k) and chi(R) files.
    std::filesystem::create_directories(out);
    chiextract::write_export(r, out, "pt_metal_rt", std::nullopt);
    std::cout << "export.hpp: wrote " << (out / "pt_metal_rt.chi").string() << '\n';
  } catch (const chiextract::Refusal& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
