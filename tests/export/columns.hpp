#pragma once
// An exported file read back with the project's own column-file reader,
// the one chiextract-prep reads beamline files with: a fitting program's
// reader sees the same comment lines, labels and rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/text/raw_file.hpp"

namespace export_test {

struct Columns {
  std::vector<std::string> header;  // the comment lines, in order
  std::vector<std::string> labels;  // as the reader takes them from the header
  std::vector<std::vector<double>> rows;
};

inline Columns read_columns(const std::string& text) {
  const chiextract::beamline::RawFile raw = chiextract::beamline::read_raw_file(text);
  Columns c;
  EXPECT_EQ(raw.blocks.size(), 1u) << "one block of rows under one header";
  if (raw.blocks.empty()) return c;
  const chiextract::beamline::RawBlock& b = raw.blocks.front();
  EXPECT_FALSE(b.problem.has_value()) << b.problem.value_or("");
  for (const auto& h : b.header) c.header.push_back(h.text);
  c.labels = b.labels;
  for (int r = 0; r < b.rows(); ++r) {
    std::vector<double> row;
    for (int k = 0; k < b.columns; ++k) row.push_back(b.at(r, k));
    c.rows.push_back(row);
  }
  return c;
}

}  // namespace export_test
