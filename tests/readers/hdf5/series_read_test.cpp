// The streaming reader of HDF5 series: which spectra a selection holds
// across entries and rows, in which blocks they come, and the numbers of
// each exactly as stored, for the stored types. The files are made here
// with libhdf5's C API; every value tells where it came from:
// entry * 1000 + row * 10 + point / 100 for mu's datasets.
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chiextract/hdf5.hpp"

namespace {

namespace fs = std::filesystem;

double value(int entry, int row, int point) { return entry * 1000.0 + row * 10.0 + point / 100.0; }

// A dataset of `dims` (1 or 2) at `path`, stored as `type`, with the values
// of `fill(row, point)`.
template <class Fill>
void dataset(hid_t group, const char* path, hid_t type, std::vector<hsize_t> dims, Fill fill) {
  const hsize_t rows = dims.size() == 2 ? dims[0] : 1, points = dims.back();
  std::vector<double> v;
  for (hsize_t r = 0; r < rows; ++r)
    for (hsize_t p = 0; p < points; ++p) v.push_back(fill(static_cast<int>(r), static_cast<int>(p)));
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(lcpl, 1);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (dims.size() == 2) {
    const hsize_t chunk[2] = {2, points};
    H5Pset_chunk(dcpl, 2, chunk);
    H5Pset_shuffle(dcpl);
    H5Pset_deflate(dcpl, 6);
  }
  const hid_t set = H5Dcreate2(group, path, type, space, lcpl, dcpl, H5P_DEFAULT);
  H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  H5Dclose(set);
  H5Pclose(dcpl);
  H5Pclose(lcpl);
  H5Sclose(space);
}

struct EntryShape {
  const char* name;
  int number;      // in the values
  hsize_t rows;    // 0: 1-D datasets
  bool energy_2d;
};

fs::path make_file(const std::string& name, const std::vector<EntryShape>& entries, hid_t type,
                   hsize_t points = 50) {
  const fs::path path = fs::temp_directory_path() /
                        ("chiextract_series_read_" + name + "_" + std::to_string(getpid()) + ".h5");
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  for (const EntryShape& e : entries) {
    const hid_t g = H5Gcreate2(file, e.name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<hsize_t> dims = e.rows ? std::vector<hsize_t>{e.rows, points} : std::vector<hsize_t>{points};
    const auto mu = [&](int r, int p) { return value(e.number, r, p); };
    dataset(g, "m/energy", H5T_IEEE_F64LE, e.energy_2d ? dims : std::vector<hsize_t>{points},
            [&](int r, int p) { return 7000.0 + p + (e.energy_2d ? r * 0.5 : 0.0); });
    dataset(g, "m/mu", type, dims, mu);
    dataset(g, "m/t", H5T_IEEE_F32LE, {e.rows ? e.rows : 1}, [&](int, int p) { return e.number + p * 0.25; });
    H5Gclose(g);
  }
  H5Fclose(file);
  return path;
}

chiextract::Hdf5Series open(const fs::path& file, std::vector<std::string> entries, std::string spectra) {
  chiextract::PrepOptions o;
  o.energy = "m/energy";
  o.mu = "m/mu";
  chiextract::Hdf5Selection s;
  s.entries = std::move(entries);
  s.spectra = std::move(spectra);
  s.time = "m/t";
  return chiextract::Hdf5Series::open(file, o, s);
}

struct Where {
  std::string entry;
  std::size_t row;
};

TEST(Hdf5SeriesRead, SpectraComeInSelectionOrderAcrossEntriesAndBlocks) {
  struct Case {
    const char* name;
    std::vector<EntryShape> shapes;
    std::vector<std::string> entries;
    std::string spectra;
    std::size_t block;
    std::vector<Where> expected;
  };
  const std::vector<Case> cases = {
      {"scan groups, every other",
       {{"1.1", 1, 0, false}, {"2.1", 2, 0, false}, {"3.1", 3, 0, false}, {"10.1", 10, 0, false}},
       {"all"}, "1::2", 4, {{"2.1", 0}, {"10.1", 0}}},
      {"two stacks, a slice across both, blocks of 3",
       {{"a", 1, 3, false}, {"b", 2, 4, true}}, {"a", "b"}, "2:6", 3,
       {{"a", 2}, {"b", 0}, {"b", 1}, {"b", 2}}},
      {"entries in the order given, a stride",
       {{"a", 1, 3, true}, {"b", 2, 4, false}}, {"b", "a"}, "::3", 1, {{"b", 0}, {"b", 3}, {"a", 2}}},
      {"one stack, blocks of 2 with a stride", {{"entry", 7, 9, false}}, {}, "1:8:2", 2,
       {{"entry", 1}, {"entry", 3}, {"entry", 5}, {"entry", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = make_file("order", c.shapes, H5T_IEEE_F64LE);
    const chiextract::Hdf5Series series = open(file, c.entries, c.spectra);
    ASSERT_EQ(series.size(), c.expected.size());
    std::vector<chiextract::Hdf5Spectrum> got;
    for (std::size_t first = 0; first < series.size();) {
      chiextract::Hdf5Block b = series.read(first, c.block);
      ASSERT_EQ(b.first, first);
      ASSERT_FALSE(b.spectra.empty());
      ASSERT_LE(b.spectra.size(), c.block);
      first += b.spectra.size();
      for (auto& s : b.spectra) got.push_back(std::move(s));
    }
    EXPECT_TRUE(series.read(series.size(), 4).spectra.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "spectrum " << i);
      const chiextract::Hdf5Spectrum& s = got[i];
      EXPECT_EQ(s.index, i);
      EXPECT_EQ(s.entry, c.expected[i].entry);
      EXPECT_EQ(s.row, c.expected[i].row);
      EXPECT_EQ(series.locate(i), std::make_pair(s.entry, s.row));
      const auto shape = std::find_if(c.shapes.begin(), c.shapes.end(),
                                      [&](const EntryShape& e) { return e.name == s.entry; });
      ASSERT_EQ(s.columns.size(), 1u);
      ASSERT_EQ(s.energy.size(), 50u);
      for (int p = 0; p < 50; ++p) {
        ASSERT_EQ(s.columns[0][static_cast<std::size_t>(p)], value(shape->number, static_cast<int>(s.row), p)) << p;
        ASSERT_EQ(s.energy[static_cast<std::size_t>(p)],
                  7000.0 + p + (shape->energy_2d ? static_cast<double>(s.row) * 0.5 : 0.0));
      }
      ASSERT_TRUE(s.time.has_value());
      EXPECT_EQ(*s.time, shape->number + static_cast<double>(s.row) * 0.25);
      EXPECT_FALSE(s.problem.has_value());
    }
    fs::remove(file);
  }
}

TEST(Hdf5SeriesRead, StoredTypesReadAsTheirExactValues) {
  // Counts as integers of each width and sign, big-endian too; a float32
  // holds the float nearest value(), which reads back as that float.
  struct Case {
    const char* type_name;
    hid_t type;
    bool integer;
  };
  const Case cases[] = {{"int32", H5T_STD_I32LE, true}, {"uint16", H5T_STD_U16LE, true},
                        {"int64 big-endian", H5T_STD_I64BE, true}, {"float32 big-endian", H5T_IEEE_F32BE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_name);
    const auto stored = [&](int r, int p) {
      return c.integer ? static_cast<double>((r * 20 + p) * 3 + 1) : static_cast<double>(static_cast<float>(value(1, r, p)));
    };
    const fs::path path = fs::temp_directory_path() /
                          ("chiextract_series_read_types_" + std::to_string(getpid()) + ".h5");
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    dataset(file, "e/m/energy", H5T_IEEE_F64LE, {20}, [](int, int p) { return 7000.0 + p; });
    dataset(file, "e/m/mu", c.type, {3, 20}, stored);
    dataset(file, "e/m/t", H5T_IEEE_F32LE, {3}, [](int, int p) { return p; });
    H5Fclose(file);
    const chiextract::Hdf5Series series = open(path, {}, "");
    const chiextract::Hdf5Block b = series.read(0, 3);
    ASSERT_EQ(b.spectra.size(), 3u);
    for (int r = 0; r < 3; ++r)
      for (int p = 0; p < 20; ++p)
        ASSERT_EQ(b.spectra[static_cast<std::size_t>(r)].columns[0][static_cast<std::size_t>(p)], stored(r, p))
            << r << " " << p;
    fs::remove(path);
  }
}

}  // namespace
