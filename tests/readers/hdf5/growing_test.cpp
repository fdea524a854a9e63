// A series read while its writer appends to it in SWMR mode: only the rows
// every selected dataset holds are counted, the numbers read are those
// written, and the writer's close is seen. The writer is a child process
// (libhdf5 opens a file once per process), told by a pipe what to append.
#include <hdf5.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chiextract/hdf5.hpp"

namespace {

namespace fs = std::filesystem;

constexpr hsize_t kPoints = 40;

double value(int row, int point) { return 1.0 + row * 10.0 + point / 100.0; }

// Appends one row to the stack `set` (2-D) or one value (1-D), flushed.
void append(hid_t set, int row) {
  const hid_t space = H5Dget_space(set);
  const int rank = H5Sget_simple_extent_ndims(space);
  hsize_t dims[2] = {};
  H5Sget_simple_extent_dims(space, dims, nullptr);
  H5Sclose(space);
  dims[0] += 1;
  H5Dset_extent(set, dims);
  const hid_t file_space = H5Dget_space(set);
  const hsize_t start[2] = {dims[0] - 1, 0}, count[2] = {1, rank == 2 ? kPoints : 1};
  H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr);
  const hid_t mem = H5Screate_simple(rank, count, nullptr);
  std::vector<double> v;
  for (hsize_t p = 0; p < count[1]; ++p) v.push_back(rank == 2 ? value(row, static_cast<int>(p)) : row * 0.5);
  H5Dwrite(set, H5T_NATIVE_DOUBLE, mem, file_space, H5P_DEFAULT, v.data());
  H5Sclose(mem);
  H5Sclose(file_space);
  H5Dflush(set);
}

hid_t stack(hid_t group, const char* name, int rank) {
  const hsize_t dims[2] = {0, kPoints}, max[2] = {H5S_UNLIMITED, kPoints}, chunk[2] = {4, kPoints};
  const hid_t space = H5Screate_simple(rank, dims, max);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(dcpl, rank, chunk);
  const hid_t set = H5Dcreate2(group, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  H5Pclose(dcpl);
  H5Sclose(space);
  return set;
}

// The writer: makes the file with an energy, a stack mu [0, points] and a
// time [0], starts SWMR mode, then per command byte: 'm' a row of mu, 't' a
// time value, 'c' closes the file; acknowledges each on `ack`.
[[noreturn]] void writer(const fs::path& path, int commands, int ack) {
  const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  H5Pset_libver_bounds(fapl, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, fapl);
  const hid_t g = H5Gcreate2(file, "entry", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const hsize_t n = kPoints;
  const hid_t es = H5Screate_simple(1, &n, nullptr);
  const hid_t energy = H5Dcreate2(g, "energy", H5T_IEEE_F64LE, es, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  std::vector<double> e;
  for (hsize_t p = 0; p < kPoints; ++p) e.push_back(7000.0 + p);
  H5Dwrite(energy, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, e.data());
  const hid_t mu = stack(g, "mu", 2), t = stack(g, "t", 1);
  H5Fstart_swmr_write(file);
  int rows_mu = 0, rows_t = 0;
  char c = 0;
  while (read(commands, &c, 1) == 1) {
    if (c == 'm') append(mu, rows_mu++);
    if (c == 't') append(t, rows_t++);
    if (c == 'c') {
      H5Dclose(mu);
      H5Dclose(t);
      H5Dclose(energy);
      H5Gclose(g);
      H5Fclose(file);
    }
    if (write(ack, &c, 1) != 1 || c == 'c') break;
  }
  _exit(0);
}

TEST(GrowingSeries, CountsTheRowsEveryDatasetHoldsAndSeesTheWriterClose) {
  const fs::path path = fs::temp_directory_path() / ("chiextract_growing_" + std::to_string(getpid()) + ".h5");
  int to_writer[2], from_writer[2];
  ASSERT_EQ(pipe(to_writer), 0);
  ASSERT_EQ(pipe(from_writer), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) writer(path, to_writer[0], from_writer[1]);
  const auto step = [&](char c) {
    ASSERT_EQ(write(to_writer[1], &c, 1), 1);
    char got = 0;
    ASSERT_EQ(read(from_writer[0], &got, 1), 1);
  };
  chiextract::PrepOptions o;
  o.energy = "energy";
  o.mu = "mu";
  chiextract::Hdf5Selection s;
  s.time = "t";
  const auto size_now = [&] { return chiextract::Hdf5Series::open_growing(path, o, s).size(); };

  step('m');  // the file exists once the writer answers
  EXPECT_TRUE(chiextract::hdf5_writer_open(path));
  // {command, spectra complete after it}: a row counts once its time is there too.
  const std::vector<std::pair<char, std::size_t>> steps = {{'t', 1}, {'m', 1}, {'m', 1}, {'t', 2}, {'t', 3}};
  EXPECT_EQ(size_now(), 0u);
  for (const auto& [command, spectra] : steps) {
    step(command);
    EXPECT_EQ(size_now(), spectra) << "after " << command;
  }
  {
    const chiextract::Hdf5Series series = chiextract::Hdf5Series::open_growing(path, o, s);
    const chiextract::Hdf5Block block = series.read(0, 3);
    ASSERT_EQ(block.spectra.size(), 3u);
    EXPECT_EQ(block.spectra[2].columns[0][7], value(2, 7));
    EXPECT_EQ(block.spectra[2].time, 1.0);
    EXPECT_EQ(series.sha256(), "");
  }

  step('c');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(chiextract::hdf5_writer_open(path));
  EXPECT_EQ(size_now(), 3u);
  // Closed, the file is an ordinary series of the same spectra.
  EXPECT_EQ(chiextract::Hdf5Series::open(path, o, s).size(), 3u);
  fs::remove(path);
}

}  // namespace
