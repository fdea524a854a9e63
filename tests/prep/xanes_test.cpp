// The XANES of one scan: normalised, flattened and its derivative, and
// NAME.nor's text read back.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "prep/edge.hpp"
#include "prep/xanes.hpp"

namespace chiextract::beamline {
namespace {

// A sharp edge at e0 on a sloping pre-edge line, returning above it to a
// bending post-edge curve (what absorption does far above an edge): the
// fits of edge_step find both exactly, so the flattened mu is 1 at every
// point from E0 on while the normalised mu follows the bend.
struct BentEdge {
  std::vector<double> energy, mu;
  double e0 = 8979;
};

BentEdge bent_edge() {
  BentEdge s;
  for (double de = -250; de <= 900; de += 2.5) {
    s.energy.push_back(s.e0 + de);
    const double pre = 0.3 - 0.0004 * de;
    const double post = 1.8 + 0.0006 * de - 1.1e-6 * de * de;
    s.mu.push_back(de >= 0 ? post : pre);
  }
  return s;
}

TEST(Xanes, FlattenedIsOneAboveTheEdgeWhereTheNormalisedBends) {
  const BentEdge s = bent_edge();
  const EdgeStep edge = edge_step(s.energy, s.mu, s.e0);
  ASSERT_NEAR(edge.step, 1.5, 1e-9);
  const Xanes x = xanes(s.energy, s.mu, s.e0, edge);
  ASSERT_EQ(x.energy.size(), s.energy.size());
  double bend = 0;
  for (std::size_t i = 0; i < x.energy.size(); ++i) {
    const double de = x.energy[i] - s.e0;
    SCOPED_TRACE(de);
    EXPECT_EQ(x.mu[i], s.mu[i]);
    EXPECT_NEAR(x.pre_edge[i], 0.3 - 0.0004 * de, 1e-9);
    EXPECT_NEAR(x.post_edge[i], 1.8 + 0.0006 * de - 1.1e-6 * de * de, 1e-9);
    EXPECT_NEAR(x.norm[i], (x.mu[i] - x.pre_edge[i]) / 1.5, 1e-12);
    EXPECT_NEAR(x.flat[i], de >= 0 ? 1.0 : 0.0, 1e-9);
    bend = std::max(bend, std::fabs(x.norm[i] - x.flat[i]));
    // Flat on either side of the edge; the slope is the step's only at it.
    if (std::fabs(de) > 3) {
      EXPECT_NEAR(x.dflat[i], 0.0, 1e-9);
    }
  }
  EXPECT_GT(bend, 0.1);  // the normalised mu keeps the post-edge bend, 0.8 at the end
  const std::size_t at = static_cast<std::size_t>(250 / 2.5);
  EXPECT_NEAR(x.dflat[at], 1.0 / 5.0, 1e-9);  // from 0 to 1 over the two neighbours, 5 eV apart
}

TEST(Xanes, DerivativeAtTheEndsAndOfTinyScans) {
  EdgeStep edge;
  edge.step = 2;
  edge.pre_at_e0 = 0;
  edge.post[0] = 2;
  const std::vector<double> e = {0, 1, 3, 6}, mu = {-1, -0.5, 2.5, 4};
  const Xanes x = xanes(e, mu, 2.0, edge);
  // Below E0 flat is norm = mu / 2; from E0 (at 3 and 6) (mu - 2) / 2 + 1.
  const std::vector<double> flat = {-0.5, -0.25, 1.25, 2.0};
  EXPECT_EQ(x.flat, flat);
  const std::vector<double> slope = {0.25, (1.25 + 0.5) / 3, (2.0 + 0.25) / 5, 0.75 / 3};
  for (std::size_t i = 0; i < slope.size(); ++i) EXPECT_DOUBLE_EQ(x.dflat[i], slope[i]) << i;
  const std::vector<double> one_e = {5}, one_mu = {1};
  EXPECT_EQ(xanes(one_e, one_mu, 2.0, edge).dflat, std::vector<double>{0.0});
}

// Every header line is a comment, the last one names the columns, and each
// row reads back to the exact doubles.
TEST(NorText, ReadsBackToTheColumnsWithTheEdgeInItsHeader) {
  const BentEdge s = bent_edge();
  const EdgeStep edge = edge_step(s.energy, s.mu, s.e0);
  Xanes x = xanes(s.energy, s.mu, s.e0 + 0.004, edge);
  x.source = "cu.xdi";
  const std::string text = nor_text(x, {"Cu foil\nline two", "ln(i0/it)", s.e0 + 0.004, edge.step,
                                        {edge.pre_from, edge.pre_to}, {edge.post_from, edge.post_to}});
  std::istringstream in(text);
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      ASSERT_TRUE(rows.empty()) << "a comment after the data: " << line;
      header.push_back(line);
      continue;
    }
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; fields >> f;) {
      double v = 0;
      ASSERT_EQ(std::from_chars(f.data(), f.data() + f.size(), v).ec, std::errc()) << f;
      row.push_back(v);
    }
    rows.push_back(row);
  }
  ASSERT_GE(header.size(), 4u);
  EXPECT_EQ(header.front(), "# XANES of Cu foil line two, from chiextract-prep");
  EXPECT_EQ(header.back(), "# " + std::string(kNorColumns));
  EXPECT_NE(text.find("# E0: 8979.00 eV  edge step: 1.5\n"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("# source: cu.xdi\n# mu: ln(i0/it)\n"), std::string::npos);
  ASSERT_EQ(rows.size(), x.energy.size());
  const std::vector<double>* columns[] = {&x.energy, &x.mu, &x.pre_edge, &x.post_edge,
                                          &x.norm,   &x.flat, &x.dflat};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), std::size(columns)) << "row " << i;
    for (std::size_t c = 0; c < std::size(columns); ++c) EXPECT_EQ(rows[i][c], (*columns[c])[i]);
  }
}

}  // namespace
}  // namespace chiextract::beamline
