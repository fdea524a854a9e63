// The HDF5 series reader: spectra per second read block by block, and read
// and prepared (one thread, as one worker of the batch prepares them), the
// time an open takes with and without the programs' walk of the file's
// structure in a child process first, and the peak resident memory before
// and after the series, over a file it writes first: SPECTRA spectra of 1000 points of the real quick scan
// tests/data/raw/APS10BM_2019.dat (every third or fourth row),
// each spectrum's I1 scaled a little, I0 and I1 int32 counts chunked by 64
// spectra, shuffled and deflated, the energy 1-D float64 in eV.
//
//   hdf5_bench [SPECTRA [DIR]]   (default 10000, DIR the system's temporary directory)
//
// Run it at 10000 and 100000 spectra: the peak memory must not grow with
// the series. It prints figures and judges nothing.
#include <hdf5.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chiextract/hdf5.hpp"

namespace {

namespace fs = std::filesystem;

constexpr hsize_t kPoints = 1000;
constexpr hsize_t kChunkSpectra = 64;

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Energy, I0 and I1 of the real quick scan at kPoints rows spread over it.
void quick_scan(std::vector<double>& energy, std::vector<double>& i0, std::vector<double>& i1) {
  std::ifstream in(CHIEXTRACT_RAW_DIR "/APS10BM_2019.dat");
  std::vector<std::array<double, 3>> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    double v[5];
    int n = 0;
    while (n < 5 && words >> v[n]) ++n;
    std::string rest;
    if (n == 5 && !(words >> rest)) rows.push_back({v[0], v[1], v[2]});
  }
  for (hsize_t p = 0; p < kPoints; ++p) {
    const auto& r = rows[p * rows.size() / kPoints];
    energy.push_back(r[0]);
    i0.push_back(r[1]);
    i1.push_back(r[2]);
  }
}

void write_series(const fs::path& path, hsize_t spectra) {
  std::vector<double> energy, i0, i1;
  quick_scan(energy, i0, i1);
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(lcpl, 1);
  const hsize_t one[1] = {kPoints};
  const hid_t espace = H5Screate_simple(1, one, nullptr);
  const hid_t e = H5Dcreate2(file, "entry/data/energy", H5T_IEEE_F64LE, espace, lcpl, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(e, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, energy.data());
  const hsize_t dims[2] = {spectra, kPoints}, chunk[2] = {kChunkSpectra, kPoints};
  const hid_t space = H5Screate_simple(2, dims, nullptr);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(dcpl, 2, chunk);
  H5Pset_shuffle(dcpl);
  H5Pset_deflate(dcpl, 4);
  const hid_t s0 = H5Dcreate2(file, "entry/data/I0", H5T_STD_I32LE, space, lcpl, dcpl, H5P_DEFAULT);
  const hid_t s1 = H5Dcreate2(file, "entry/data/I1", H5T_STD_I32LE, space, lcpl, dcpl, H5P_DEFAULT);
  std::vector<double> b0(kChunkSpectra * kPoints), b1(kChunkSpectra * kPoints);
  for (hsize_t first = 0; first < spectra; first += kChunkSpectra) {
    const hsize_t rows = std::min(kChunkSpectra, spectra - first);
    for (hsize_t r = 0; r < rows; ++r)
      for (hsize_t p = 0; p < kPoints; ++p) {
        b0[r * kPoints + p] = i0[p];
        b1[r * kPoints + p] = std::round(i1[p] * (1.0 - 0.02 * static_cast<double>((first + r) % 50) / 50.0));
      }
    const hsize_t start[2] = {first, 0}, count[2] = {rows, kPoints};
    const hid_t file_space = H5Dget_space(s0);
    H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr);
    const hid_t mem = H5Screate_simple(2, count, nullptr);
    H5Dwrite(s0, H5T_NATIVE_DOUBLE, mem, file_space, H5P_DEFAULT, b0.data());
    H5Dwrite(s1, H5T_NATIVE_DOUBLE, mem, file_space, H5P_DEFAULT, b1.data());
    H5Sclose(mem);
    H5Sclose(file_space);
  }
  for (const hid_t d : {e, s0, s1}) H5Dclose(d);
  H5Pclose(dcpl);
  H5Pclose(lcpl);
  H5Sclose(space);
  H5Sclose(espace);
  H5Fclose(file);
}

// The mean time of kWalks listings of the file at `path` (its structure
// walked, no data read, no hash).
constexpr int kWalks = 50;
double mean_listing_seconds(const fs::path& path) {
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kWalks; ++i) chiextract::list_hdf5(path);
  return seconds_since(t) / kWalks;
}

}  // namespace

int main(int argc, char** argv) {
  const hsize_t spectra = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path path = dir / ("chiextract_hdf5_bench_" + std::to_string(spectra) + ".h5");
  auto t = std::chrono::steady_clock::now();
  write_series(path, spectra);
  std::printf("series: %llu spectra x %llu points, %.1f MB on disk (%.1f MB as int32), written in %.2f s\n",
              static_cast<unsigned long long>(spectra), static_cast<unsigned long long>(kPoints),
              static_cast<double>(fs::file_size(path)) / 1e6, static_cast<double>(spectra * kPoints * 8) / 1e6,
              seconds_since(t));

  chiextract::PrepOptions opt;
  opt.trans = std::array<std::string, 2>{"data/I0", "data/I1"};
  const long before = peak_kib();
  t = std::chrono::steady_clock::now();
  const chiextract::Hdf5Series series = chiextract::Hdf5Series::open(path, opt, {});
  std::printf("open (with the file's SHA-256): %.3f s\n", seconds_since(t));
  // What the programs' walk of the structure in a child process first adds
  // to opening a file (one fork and the walk again).
  const double plain = mean_listing_seconds(path);
  chiextract::walk_hdf5_in_child_first();
  const double walked = mean_listing_seconds(path);
  std::printf("structure walked (--list), mean of %d: %.2f ms, %.2f ms with the child's walk first "
              "(+%.2f ms a file)\n", kWalks, plain * 1e3, walked * 1e3, (walked - plain) * 1e3);

  t = std::chrono::steady_clock::now();
  std::size_t read = 0;
  for (std::size_t first = 0; first < series.size();) {
    const chiextract::Hdf5Block b = series.read(first, chiextract::kHdf5BlockSpectra);
    first += b.spectra.size();
    read += b.spectra.size();
  }
  const double read_s = seconds_since(t);
  std::printf("read in blocks of %zu: %.0f spectra/s (%.3f s)\n", chiextract::kHdf5BlockSpectra,
              static_cast<double>(read) / read_s, read_s);

  t = std::chrono::steady_clock::now();
  std::size_t prepared = 0, refused = 0;
  for (std::size_t first = 0; first < series.size();) {
    const chiextract::Hdf5Block b = series.read(first, chiextract::kHdf5BlockSpectra);
    first += b.spectra.size();
    for (const chiextract::Hdf5Spectrum& s : b.spectra) {
      try {
        chiextract::prepare_hdf5(series, s, opt);
        ++prepared;
      } catch (const chiextract::Refusal&) {
        ++refused;
      }
    }
  }
  const double prep_s = seconds_since(t);
  std::printf("read and prepared, one thread: %.0f spectra/s (%.2f s; %zu prepared, %zu refused)\n",
              static_cast<double>(prepared + refused) / prep_s, prep_s, prepared, refused);
  std::printf("peak resident memory: %.1f MB before the series, %.1f MB after\n",
              static_cast<double>(before) / 1024, static_cast<double>(peak_kib()) / 1024);
  fs::remove(path);
  return 0;
}
