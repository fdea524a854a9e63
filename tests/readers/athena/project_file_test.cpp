// An Athena project read once (AthenaProject), and a project told from its
// name or its first bytes (is_athena_project).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chiextract/athena.hpp"

namespace chiextract {
namespace {

namespace fs = std::filesystem;

class AthenaProjectFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("athena_project_file_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

TEST_F(AthenaProjectFile, ToldByItsNameOrItsFirstBytes) {
  const std::string header = "# Athena project file -- Demeter version 0.9.26\n";
  const struct {
    std::string name;
    std::optional<std::string> bytes;  // none: no such file
    bool project;
  } cases[] = {
      {"named.PRJ", std::nullopt, true},  // the name alone; reading it says what is wrong
      {"header.txt", header + "$old_group = 'a';\n", true},
      {"bom.txt", "\xEF\xBB\xBF" + header, true},
      {"gzip.bin", std::string("\x1f\x8b\x08\x00", 4), true},
      // The JSON form after more blanks than one block of the head holds.
      {"late_json.txt", std::string(9000, ' ') + "\n{\"_____header1\": \"x\"}\n", true},
      // The header mark counts only within the first 500 bytes.
      {"late_header.dat", std::string(600, '#') + "\n" + header, false},
      {"columns.dat", "# energy mu\n8900.0 0.1\n8901.0 0.2\n", false},
      {"empty.dat", "", false},
      {"missing.dat", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const fs::path p = c.bytes ? write(c.name, *c.bytes) : dir_ / c.name;
    EXPECT_EQ(is_athena_project(p), c.project) << c.name;
  }
  fs::create_directories(dir_ / "folder.dat");
  EXPECT_FALSE(is_athena_project(dir_ / "folder.dat"));
}

TEST_F(AthenaProjectFile, EverythingAskedOfItComesFromOneReading) {
  const fs::path copy = dir_ / "cu_ni.prj";
  fs::copy_file(fs::path(ATHENA_DATA_DIR) / "cu_ni_athena08.prj", copy);
  const AthenaProject project(copy);
  PrepOptions options;
  options.dir = dir_;
  const std::string listing = athena_listing(copy, false);
  const Prepared one = prepare_athena_group(copy, "Cu foil 10K", options);
  const AthenaPrepared all = prepare_athena_all(copy, options);
  fs::remove(copy);  // whatever is asked now reads nothing
  ASSERT_THROW(prepare_athena_group(copy, "1", options), Refusal);

  EXPECT_EQ(project.file(), copy);
  EXPECT_EQ(project.size(), 4u);
  EXPECT_EQ(project.listing(false), listing);
  ASSERT_EQ(project.groups().size(), 4u);
  EXPECT_EQ(project.groups()[1].label, "Ni foil");
  const Prepared again = project.prepare("1", options);
  EXPECT_EQ(again.provenance, one.provenance);
  EXPECT_EQ(spectrum_text(again.spectrum), spectrum_text(one.spectrum));
  EXPECT_EQ(parfile_text(again.parameters), parfile_text(one.parameters));
  const AthenaPrepared all_again = project.prepare_all(options);
  ASSERT_EQ(all_again.outcomes.size(), all.outcomes.size());
  for (std::size_t i = 0; i < all.outcomes.size(); ++i) {
    EXPECT_EQ(all_again.outcomes[i].status, all.outcomes[i].status) << i;
    EXPECT_EQ(all_again.outcomes[i].reason, all.outcomes[i].reason) << i;
  }
  // Refused as the functions refuse: a label that two groups share.
  EXPECT_THAT([&] { project.prepare("Ni foil", options); },
              testing::ThrowsMessage<Refusal>(testing::HasSubstr("2 groups of " + copy.string() + " share that label")));
}

}  // namespace
}  // namespace chiextract
