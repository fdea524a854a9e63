// Text columns of results files: the fixed-length ones written now and the
// variable-length ones of files written before read back alike.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "results/h5.hpp"

namespace results = chiextract::results;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kTexts = {"first", "", "a longer text\nof two lines", "é"};

// The texts as a dataset of variable-length strings, as files written by
// earlier versions hold them.
void write_variable_length(const results::Node& parent, const char* name) {
  const hsize_t n = kTexts.size();
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  const hid_t d = H5Dcreate2(parent.id(), name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  std::vector<const char*> p;
  for (const std::string& t : kTexts) p.push_back(t.c_str());
  H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p.data());
  H5Dclose(d);
  H5Tclose(type);
  H5Sclose(space);
}

// The texts as a compressed dataset of fixed-length strings, as gather()
// writes them, through the library's own filters.
void write_fixed_length(const results::Node& parent, const char* name) {
  std::size_t longest = 0;
  for (const std::string& t : kTexts) longest = std::max(longest, t.size());
  results::create_text_dataset(parent, name, longest, {{kTexts.size()}, 64});
  std::string bytes(kTexts.size() * longest, '\0');
  for (std::size_t i = 0; i < kTexts.size(); ++i) bytes.replace(i * longest, kTexts[i].size(), kTexts[i]);
  const hid_t d = H5Dopen2(parent.id(), name, H5P_DEFAULT);
  const hid_t type = H5Dget_type(d);
  H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
  H5Tclose(type);
  H5Dclose(d);
}

TEST(ResultsTexts, FixedAndVariableLengthTextsReadAlike) {
  const fs::path path = fs::temp_directory_path() / ("texts_test_" + std::to_string(getpid()) + ".h5");
  {
    const results::Node f = results::create_file(path);
    write_variable_length(f, "variable");
    write_fixed_length(f, "fixed");
  }
  {
    const results::Node f = results::open_file(path);
    for (const char* name : {"variable", "fixed"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(results::read_text_rows(f, name, 0, kTexts.size()), kTexts);
      EXPECT_EQ(results::read_text_rows(f, name, 2, 1), std::vector<std::string>{kTexts[2]});
    }
  }
  fs::remove(path);
}

}  // namespace
