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

// Values can't collide while rows stay under 100 and points under 1000, so a mix-up of entry, row
// or point shows in the number itself: entry 2, row 3, point 7 gives 2030.07.
double value(int entry, int row, int point) { return entry * 1000.0 + row * 10.0 + point / 100.0; }

// A dataset of `dims` (1 or 2) at `path`, stored as `type`, with the values
// of `fill(row, point)`.
template <class Fill>
void dataset(hid_t group, const char* path, hid_t type, std::vector<hsize_t> dims, Fill fill) {
  // A 1-D dataset counts as one row, so fill gets row 0 and the position as its point. Time
  // datasets rely on this: their point argument is in fact the spectrum's row.
  const hsize_t rows = dims.size() == 2 ? dims[0] : 1, points = dims.back();
  std::vector<double> v;
  // Row by row with the point running fastest, the order in which HDF5 lays out a 2-D array in
  // memory.
  for (hsize_t r = 0; r < rows; ++r)
    for (hsize_t p = 0; p < points; ++p) v.push_back(fill(static_cast<int>(r), static_cast<int>(p)));
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  // Lets a path such as m/energy create the group m on the way; without it H5Dcreate2 would fail
  // for the missing parent.
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(lcpl, 1);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  // Filters need chunked storage, so only stacks are compressed and 1-D datasets stay contiguous.
  // With two rows to a chunk, a stack of 3 or 9 rows ends in a chunk that is half used.
  if (dims.size() == 2) {
    const hsize_t chunk[2] = {2, points};
    H5Pset_chunk(dcpl, 2, chunk);
    H5Pset_shuffle(dcpl);
    H5Pset_deflate(dcpl, 6);
  }
  const hid_t set = H5Dcreate2(group, path, type, space, lcpl, dcpl, H5P_DEFAULT);
  // The buffer is always of doubles; libhdf5 converts to the stored type as it writes, so the
  // values must fit that type.
  H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  H5Dclose(set);
  H5Pclose(dcpl);
  H5Pclose(lcpl);
  H5Sclose(space);
}

// The number is kept apart from the name, so that entry 10.1 can carry 10 in its values and an
// entry called plainly "entry" can carry 7.
struct EntryShape {
  const char* name;
  int number;      // in the values
  hsize_t rows;    // 0: 1-D datasets
  bool energy_2d;
};

// Writes one group per entry, each with energy, mu and t under m. The process id in the name keeps
// test processes running side by side apart. The caller removes the file.
fs::path make_file(const std::string& name, const std::vector<EntryShape>& entries, hid_t type,
                   hsize_t points = 50) {
  const fs::path path = fs::temp_directory_path() /
                        ("chiextract_series_read_" + name + "_" + std::to_string(getpid()) + ".h5");
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  for (const EntryShape& e : entries) {
    const hid_t g = H5Gcreate2(file, e.name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    std::vector<hsize_t> dims = e.rows ? std::vector<hsize_t>{e.rows, points} : std::vector<hsize_t>{points};
    const auto mu = [&](int r, int p) { return value(e.number, r, p); };
    // A 2-D energy shifts each row by 0.5, so a reader that used row 0's energies for every
    // spectrum would be caught.
    dataset(g, "m/energy", H5T_IEEE_F64LE, e.energy_2d ? dims : std::vector<hsize_t>{points},
            [&](int r, int p) { return 7000.0 + p + (e.energy_2d ? r * 0.5 : 0.0); });
    dataset(g, "m/mu", type, dims, mu);
    // One time per row, or a single one for an entry of 1-D datasets. Steps of 0.25 are exact in
    // float32, so the tests can compare times for equality.
    dataset(g, "m/t", H5T_IEEE_F32LE, {e.rows ? e.rows : 1}, [&](int, int p) { return e.number + p * 0.25; });
    H5Gclose(g);
  }
  H5Fclose(file);
  return path;
}

// Opens a series with the paths that make_file and stack_file write. With no entries given the
// file's only entry is found, and an empty spectra string selects every row.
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

// Where an expected spectrum comes from; an entry of 1-D datasets has the single row 0.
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
  // Slices run over the spectra of all chosen entries laid end to end. With 3 rows in a and 4 in
  // b, 2:6 takes numbers 2 to 5: a's row 2, then b's rows 0 to 2. With b first, ::3 takes 0, 3 and
  // 6: b 0, b 3, a 2. In the first case 10.1 must come after 3.1, while sorting the names as text
  // would put it second.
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
    // A block may hold fewer spectra than asked for, so the loop advances by what came back. The
    // check for an empty block inside it is what keeps it from running forever.
    for (std::size_t first = 0; first < series.size();) {
      chiextract::Hdf5Block b = series.read(first, c.block);
      ASSERT_EQ(b.first, first);
      ASSERT_FALSE(b.spectra.empty());
      ASSERT_LE(b.spectra.size(), c.block);
      first += b.spectra.size();
      for (auto& s : b.spectra) got.push_back(std::move(s));
    }
    // Reading from just past the last spectrum gives an empty block, not a refusal.
    EXPECT_TRUE(series.read(series.size(), 4).spectra.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "spectrum " << i);
      const chiextract::Hdf5Spectrum& s = got[i];
      // The index counts within the selection, while row is the position in the entry's own stack.
      // For b's row 0 in the 2:6 case the index is 1.
      EXPECT_EQ(s.index, i);
      EXPECT_EQ(s.entry, c.expected[i].entry);
      EXPECT_EQ(s.row, c.expected[i].row);
      // locate must name the same place as the spectrum that was read, so a caller can rely on
      // either.
      EXPECT_EQ(series.locate(i), std::make_pair(s.entry, s.row));
      // Looks up how the entry was written, since the expected values depend on its number and on
      // whether its energy is 2-D.
      const auto shape = std::find_if(c.shapes.begin(), c.shapes.end(),
                                      [&](const EntryShape& e) { return e.name == s.entry; });
      ASSERT_EQ(s.columns.size(), 1u);
      ASSERT_EQ(s.energy.size(), 50u);
      for (int p = 0; p < 50; ++p) {
        // Equality without a tolerance: mu was stored as float64 from the same expression, so no
        // rounding may come in between.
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
    // The integer values are all different and run from 1 to 178 for 3 rows of 20 points, so they
    // fit each of the types, and swapped bytes or rows would show. The float case rounds to float
    // first, because the file can't hold more than that.
    const auto stored = [&](int r, int p) {
      return c.integer ? static_cast<double>((r * 20 + p) * 3 + 1) : static_cast<double>(static_cast<float>(value(1, r, p)));
    };
    const fs::path path = fs::temp_directory_path() /
                          ("chiextract_series_read_types_" + std::to_string(getpid()) + ".h5");
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    dataset(file, "e/m/energy", H5T_IEEE_F64LE, {20}, [](int, int p) { return 7000.0 + p; });
    // A 2-D stack, so these types are also read through chunks of two rows, shuffle and deflate.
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

// A stack of 7 rows of 30 points stored as `how` sets up its creation
// properties; rows 5 and 6 left unwritten (their fill value) when `partly`.
struct Storage {
  const char* name;
  hid_t type;
  // Rows, then points, of one chunk. The second may exceed the stack's 30 points, since chunked
  // stacks are created without a limit on either dimension.
  std::vector<hsize_t> chunk;  // none: contiguous
  // Applied in this order on writing, so a reader has to undo them from last to first.
  std::vector<H5Z_filter_t> filters;
  bool partly;
};

// Seven rows are no multiple of 2 or 3, so chunks of those heights leave the last one only partly
// filled.
constexpr std::size_t kStackRows = 7, kStackPoints = 30;

fs::path stack_file(const Storage& how) {
  const fs::path path = fs::temp_directory_path() /
                        ("chiextract_series_read_stored_" + std::to_string(getpid()) + ".h5");
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  dataset(file, "e/m/energy", H5T_IEEE_F64LE, {kStackPoints}, [](int, int p) { return 7000.0 + p; });
  dataset(file, "e/m/t", H5T_IEEE_F32LE, {kStackRows}, [](int, int p) { return p; });
  // Chunked stacks may grow, as an acquisition's do (and their chunks be wider than the rows).
  const hsize_t dims[2] = {kStackRows, kStackPoints}, most[2] = {H5S_UNLIMITED, H5S_UNLIMITED};
  // Contiguous storage can't grow, so its maximum size is left equal to its present one; only
  // chunked stacks are made unlimited.
  const hid_t space = H5Screate_simple(2, dims, how.chunk.empty() ? nullptr : most);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (!how.chunk.empty()) H5Pset_chunk(dcpl, 2, how.chunk.data());
  for (const H5Z_filter_t f : how.filters) {
    if (f == H5Z_FILTER_SHUFFLE) H5Pset_shuffle(dcpl);
    if (f == H5Z_FILTER_DEFLATE) H5Pset_deflate(dcpl, 4);
    if (f == H5Z_FILTER_FLETCHER32) H5Pset_fletcher32(dcpl);
  }
  const hid_t set = H5Dcreate2(file, "e/m/mu", how.type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  std::vector<double> v;
  for (hsize_t r = 0; r < kStackRows; ++r)
    for (hsize_t p = 0; p < kStackPoints; ++p) v.push_back(value(3, static_cast<int>(r), static_cast<int>(p)) - 0.3 * r);
  // When partly, only the first 5 rows are selected, 150 of the 210 values prepared. The memory
  // space below has the same shape, so the write takes the front of v and never touches the chunks
  // further on.
  const hsize_t start[2] = {0, 0}, written[2] = {how.partly ? 5 : kStackRows, kStackPoints};
  H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, written, nullptr);
  const hid_t mem = H5Screate_simple(2, written, nullptr);
  H5Dwrite(set, H5T_NATIVE_DOUBLE, mem, space, H5P_DEFAULT, v.data());
  H5Sclose(mem);
  H5Dclose(set);
  H5Pclose(dcpl);
  H5Sclose(space);
  H5Fclose(file);
  return path;
}

// libhdf5's own read of the whole stack, as doubles.
std::vector<double> library_values(const fs::path& path) {
  // Serves as the reference for the reader's own decoding: libhdf5 undoes the filters, converts to
  // double and supplies the fill value for rows never written. The buffer is sized for a file from
  // stack_file and no other.
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const hid_t set = H5Dopen2(file, "e/m/mu", H5P_DEFAULT);
  std::vector<double> v(kStackRows * kStackPoints);
  H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  H5Dclose(set);
  H5Fclose(file);
  return v;
}

TEST(Hdf5SeriesRead, EveryStorageReadsAsLibhdf5ReadsIt) {
  // Chunks of whole rows, of floats or doubles, shuffled and deflated in
  // either order, are fetched as stored and decoded by the reader; the
  // others (contiguous, chunks cutting rows, integers, a checksum filter,
  // chunks never written) are libhdf5's to read. Blocks of 1, 2 and 5
  // start inside chunks and end in others.
  const hid_t f32 = H5T_IEEE_F32LE, f64 = H5T_IEEE_F64LE;
  const H5Z_filter_t shuffle = H5Z_FILTER_SHUFFLE, deflate = H5Z_FILTER_DEFLATE;
  // Some layouts are there for their edges. Chunks 40 wide hold 10 values past the end of every
  // 30-point row, which must be skipped, and a chunk of 8 rows holds one row more than the stack
  // has.
  const Storage cases[] = {
      {"float32, chunks of 3 rows, shuffle then deflate", f32, {3, kStackPoints}, {shuffle, deflate}, false},
      {"float32, deflate then shuffle", f32, {3, kStackPoints}, {deflate, shuffle}, false},
      {"float64, chunks wider than the rows, deflate", f64, {2, 40}, {deflate}, false},
      {"float32, chunks of one row, no filter", f32, {1, kStackPoints}, {}, false},
      {"float32, a chunk of every row, shuffle only", f32, {8, kStackPoints}, {shuffle}, false},
      {"float32, rows 5 and 6 never written", f32, {2, kStackPoints}, {shuffle, deflate}, true},
      {"float32, chunks cutting rows", f32, {3, 16}, {shuffle, deflate}, false},
      {"int32, shuffle then deflate", H5T_STD_I32LE, {3, kStackPoints}, {shuffle, deflate}, false},
      {"float32 with a checksum", f32, {3, kStackPoints}, {shuffle, deflate, H5Z_FILTER_FLETCHER32}, false},
      {"float64, contiguous", f64, {}, {}, false},
  };
  for (const Storage& how : cases) {
    SCOPED_TRACE(how.name);
    const fs::path path = stack_file(how);
    const std::vector<double> expected = library_values(path);
    const chiextract::Hdf5Series series = open(path, {}, "");
    ASSERT_EQ(series.size(), kStackRows);
    // With chunks of 3 rows, blocks of 2 make the second block cover rows 2 and 3, the end of one
    // chunk and the start of the next. Blocks of 5 leave a last block of 2 rows.
    for (const std::size_t block : {1, 2, 5}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << block);
      for (std::size_t first = 0; first < kStackRows;) {
        // Fetching and decoding are called as two steps here, so the fetched data must carry all
        // that decode needs, including the first index and the count checked below.
        const chiextract::Hdf5Fetched fetched = series.fetch(first, block);
        const chiextract::Hdf5Block b = series.decode(fetched);
        ASSERT_EQ(b.first, first);
        ASSERT_EQ(b.spectra.size(), std::min(block, kStackRows - first));
        ASSERT_EQ(fetched.count, b.spectra.size());
        for (const chiextract::Hdf5Spectrum& s : b.spectra)
          for (std::size_t p = 0; p < kStackPoints; ++p)
            ASSERT_EQ(s.columns.at(0).at(p), expected[s.row * kStackPoints + p]) << s.row << " " << p;
        first += b.spectra.size();
      }
    }
    fs::remove(path);
  }
}

TEST(Hdf5SeriesRead, AChunkThatDoesNotInflateIsRefusedAsDamaged) {
  // Row 2's chunk replaced by bytes that are no deflate stream: its block
  // is refused naming the dataset; the rows of the chunks before still read.
  const Storage how{"float32", H5T_IEEE_F32LE, {2, kStackPoints}, {H5Z_FILTER_SHUFFLE, H5Z_FILTER_DEFLATE}, false};
  const fs::path path = stack_file(how);
  {
    // The scope closes the file before the series opens it, so that the damaged chunk is on disk
    // by then.
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, "e/m/mu", H5P_DEFAULT);
    // Given in rows and points, not in chunks, and it must fall on a chunk's corner: row 2 starts
    // the second chunk, which holds rows 2 and 3.
    const hsize_t offset[2] = {2, 0};
    const std::vector<unsigned char> junk(64, 0x5a);
    // Writes the bytes as they are, past the filters. The mask 0 declares that no filter was
    // skipped, so a reader must try to inflate them.
    ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset, junk.size(), junk.data()), 0);
    H5Dclose(set);
    H5Fclose(file);
  }
  const chiextract::Hdf5Series series = open(path, {}, "");
  EXPECT_EQ(series.read(0, 2).spectra.size(), 2u);
  try {
    // Row 1 lies in the intact first chunk and row 2 in the damaged one. The whole block is
    // refused; row 1 is not handed out alone.
    series.read(1, 2);
    FAIL() << "a damaged chunk read";
  } catch (const chiextract::Refusal& e) {
    // The dataset is named by the path given in the options, m/mu, without the entry in front.
    EXPECT_NE(std::string(e.what()).find("path 'm/mu': libhdf5 cannot read the data (a damaged file"),
              std::string::npos)
        << e.what();
  }
  fs::remove(path);
}

}  // namespace
