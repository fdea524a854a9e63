#pragma once
// A fresh temporary directory made the current directory for the length of
// a test, so stages that write HISTORY.DAT or the tables write there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>

class InWorkDir : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "chiextract-driver-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The lines of a file in the work directory, without their LF.
  static std::vector<std::string> file_lines(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::vector<std::string> text_lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // A log's text as the console shows it: each line without its leading blank.
  static std::string console_text(const std::string& log) {
    std::string console;
    for (const std::string& line : text_lines(log))
      console += (line.starts_with(' ') ? line.substr(1) : line) + "\n";
    return console;
  }

 private:
  std::filesystem::path previous_, dir_;
};
