// The references of variable-length strings, judged from the file's own
// bytes before libhdf5 follows them: a title whose reference names an
// object its global heap does not hold is refused in the process itself,
// whether or not libhdf5 would have crashed on it, from a file on disk or
// from bytes in memory; a sound one is read, one out of reach is not.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chiextract/hdf5.hpp"
#include "hdf5/handles.hpp"

namespace {

namespace fs = std::filesystem;
namespace h5 = chiextract::h5;

const std::string kTitle = "Cu foil, 10 K";

std::vector<unsigned char> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file holding /entry/title, a scalar variable-length string (stored
// contiguous, as h5py and most writers store it, or compact), written by
// libhdf5; its bytes, and where the title's reference lies in them.
struct TitledFile {
  std::vector<unsigned char> bytes;
  std::uint64_t reference = 0;  // 0 for a compact title
};

TitledFile titled_file(const fs::path& file, bool compact) {
  const hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t entry = H5Gcreate2(f, "entry", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (compact) H5Pset_layout(dcpl, H5D_COMPACT);
  const hid_t set = H5Dcreate2(entry, "title", type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  const char* text = kTitle.c_str();
  H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &text);
  H5Fflush(f, H5F_SCOPE_GLOBAL);
  const haddr_t at = H5Dget_offset(set);
  for (const hid_t id : {set, dcpl, space, type, entry, f}) H5Idec_ref(id);
  return {bytes_of(file), at == HADDR_UNDEF ? 0 : at};
}

// The bytes of the file with the reference changed by `edit` (its string's
// length at 0, its collection's address at 4, its object's index at 12).
using Edit = std::function<void(unsigned char* reference)>;
void put(unsigned char* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Case {
  const char* name;
  bool compact;
  Edit edit;  // none: as written
  enum { read, refused, not_read } outcome;
};

const Case kCases[] = {
    {"as libhdf5 wrote it", false, {}, Case::read},
    {"an object index the collection does not hold", false, [](unsigned char* r) { put(r + 12, 0xFFFF02, 4); },
     Case::refused},
    {"the index of no object (0, the free space)", false, [](unsigned char* r) { put(r + 12, 0, 4); }, Case::refused},
    {"a length other than the object's", false, [](unsigned char* r) { put(r, 4096, 4); }, Case::refused},
    {"a collection address where no collection lies", false, [](unsigned char* r) { put(r + 4, 48, 8); },
     Case::refused},
    {"a collection address beyond the file", false, [](unsigned char* r) { put(r + 4, std::uint64_t{1} << 40, 8); },
     Case::refused},
    {"a compact title, whose reference no call reaches", true, {}, Case::not_read},
};

// The title of the file's entry as the readers read it, or the refusal
// naming the file `name`.
std::string title_or_refusal(hid_t file, const std::string& name) {
  const h5::Handle entry(H5Gopen2(file, "entry", H5P_DEFAULT));
  try {
    return "title: " + h5::string_dataset(entry.get(), "title", name);
  } catch (const chiextract::Refusal& e) {
    return e.what();
  }
}

TEST(Hdf5Heaps, AStringsReferenceIsJudgedFromTheFilesBytesBeforeLibhdf5FollowsIt) {
  const fs::path dir = fs::temp_directory_path() / ("heaps_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "t.h5";
    TitledFile t = titled_file(file, c.compact);
    ASSERT_TRUE(c.compact || t.reference > 0);
    if (c.edit) {
      ASSERT_LE(t.reference + 16, t.bytes.size());
      c.edit(t.bytes.data() + t.reference);
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(t.bytes.data()),
                                                  static_cast<std::streamsize>(t.bytes.size()));
    }
    const std::string refused = "Error: file " + file.string() +
                                ": the file is damaged: the text /entry/title refers to an object its global heap "
                                "does not hold, which libhdf5 cannot read";
    const std::string expected = c.outcome == Case::read      ? "title: " + kTitle
                                 : c.outcome == Case::refused ? refused
                                                              : "title: ";
    // From the file, and from the same bytes opened in memory, as the fuzz
    // harness opens them.
    const h5::Handle on_disk = h5::open_path(file.string());
    const h5::Handle in_memory = h5::open_image(t.bytes);
    ASSERT_TRUE(on_disk && in_memory);
    EXPECT_EQ(title_or_refusal(on_disk.get(), file.string()), expected) << "read from the file";
    EXPECT_EQ(title_or_refusal(in_memory.get(), file.string()), expected) << "read from memory";
  }
  fs::remove_all(dir);
}

// The file of the fuzz corpus whose title's reference names object
// 16776962 of a collection of five: refused by the listing and the opening
// in this process, with no child process to catch a crash.
TEST(Hdf5Heaps, TheWildReferenceOfTheCorpusIsRefusedInTheProcessItself) {
  const std::string path = std::string(CHIEXTRACT_HDF5_DAMAGED_DIR) + "/wild_global_heap_reference.h5";
  const std::string said = "Error: file " + path + ": the file is damaged: the text /entry/title refers to an object";
  chiextract::PrepOptions options;
  options.trans = std::array<std::string, 2>{"data/I0", "data/I1"};
  try {
    chiextract::list_hdf5(path);
    ADD_FAILURE() << "listed";
  } catch (const chiextract::Refusal& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(said)) << e.what();
  }
  try {
    chiextract::Hdf5Series::open(path, options, {});
    ADD_FAILURE() << "opened";
  } catch (const chiextract::Refusal& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(said)) << e.what();
  }
}

}  // namespace
