// NAME.prep.json: the record a preparation writes reads back, through the
// one reader, to the figures the preparation made; a damaged member is
// refused naming it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "prep/text.hpp"
#include "provenance/provenance.hpp"
#include "merge/merge_record.hpp"
#include "chiextract/merge.hpp"
#include "synthetic.hpp"

namespace chiextract::beamline {
namespace {

const std::filesystem::path kData = PREP_DATA_DIR;

// Fills only the transmission pair and leaves every other option at its default. The strings are
// header labels in the synthetic files ("i0", "it") and digits in the merge test ("4", "3").
PrepOptions trans(const char* i0, const char* it) {
  PrepOptions o;
  o.trans = std::array<std::string, 2>{i0, it};
  return o;
}

// What the one-file part of the record says of `p`, read back.
void expect_reads_back(const Prepared& p, const Provenance& r) {
  EXPECT_EQ(r.source, p.source.filename().string());
  EXPECT_EQ(r.formula, p.formula);
  EXPECT_EQ(r.e0, p.e0);
  EXPECT_EQ(r.e0_found, p.e0_found);
  EXPECT_EQ(r.edge_step, p.edge_step);
  EXPECT_EQ(r.normalized, p.normalized);
  // Guards the dereferences below. A failed ASSERT returns from this helper only, so the calling
  // test still goes on to its next check or case.
  ASSERT_TRUE(r.pre_edge && r.post_edge);
  EXPECT_EQ(r.pre_edge->from, p.pre_edge[0]);
  EXPECT_EQ(r.pre_edge->to, p.pre_edge[1]);
  EXPECT_EQ(r.post_edge->from, p.post_edge[0]);
  EXPECT_EQ(r.post_edge->to, p.post_edge[1]);
  // Must hold both ways: a PARFILE line is present exactly when EXAFS was not refused. After a
  // refusal the parameters are not compared.
  ASSERT_EQ(r.parfile.has_value(), !p.exafs_refused);
  if (!r.parfile) return;
  const Parameters& par = p.parameters;
  EXPECT_EQ(r.parfile->FNAME, par.FNAME);
  // The expected value goes through decimal_of because a float need not equal the decimal it was
  // written as: 30.3f widened to double is about 30.2999992, not 30.3.
  EXPECT_EQ(r.parfile->X1, decimal_of(par.X1));
  EXPECT_EQ(r.parfile->X2, decimal_of(par.X2));
  EXPECT_EQ(r.parfile->XX1, decimal_of(par.XX1));
  EXPECT_EQ(r.parfile->XX2, decimal_of(par.XX2));
  EXPECT_EQ(r.parfile->FLAT, decimal_of(par.FLAT));
  EXPECT_EQ(r.parfile->KPOWER, par.KPOWER);
  EXPECT_EQ(r.parfile->S, par.S);
}

// Each expected figure comes from the same Prepared whose record is read, so this checks that
// writer and reader agree, not that the figures are right.
TEST(Provenance, TheRecordOfOneFileReadsBackToItsFigures) {
  struct Case {
    const char* what;
    Prepared prepared;
  };
  PrepOptions given = trans("i0", "it");
  // Neither limit is exact in binary, so a loss in writing or reading shows here; 30 and 700 would
  // hide it.
  given.range = std::array<float, 2>{30.3f, 700.7f};
  given.e0 = 7111.5;
  const Case cases[] = {
      {"an XDI file", prepare(kData / "raw" / "feo_rt1.xdi", {})},
      {"a binned quick scan", prepare(kData / "raw" / "APS10BM_2019.dat", trans("Io", "It"))},
      {"values given, E0 given", prepare_text(synthetic::file("# energy i0 it if1 if2 mu\n", synthetic::plain_line),
                                              "s.txt", given)},
      {"a XANES scan", prepare_text(synthetic::file("# energy i0 it if1 if2 mu\n", synthetic::plain_line, 45),
                                    "x.txt", trans("i0", "it"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_reads_back(c.prepared, read_provenance(c.prepared.provenance));
  }
}

TEST(Provenance, TheRecordOfAMergeReadsBackToItsScans) {
  PrepOptions o = trans("4", "3");
  const PreparedMerge s = prepare_merge({kData / "scanlog" / "pt_scans.txt"}, o, {});
  // Keeps the per-scan loop from passing on an empty or single-scan merge.
  ASSERT_GE(s.scans.size(), 2u);
  const Provenance r = read_provenance(s.prepared.provenance);
  expect_reads_back(s.prepared, r);
  EXPECT_EQ(r.scans_used, s.scans_used);
  EXPECT_EQ(r.points_dropped, s.points_dropped);
  ASSERT_TRUE(r.scans.has_value());
  // The loop indexes both lists with one j, so unequal lengths must end the test first.
  ASSERT_EQ(r.scans->size(), s.scans.size());
  for (std::size_t j = 0; j < s.scans.size(); ++j) {
    SCOPED_TRACE(j);
    const ScanRecord& made = s.scans[j];
    const ProvenanceScan& read = (*r.scans)[j];
    // One path went in, so every scan names that file, without its directory.
    EXPECT_EQ(read.source, "pt_scans.txt");
    EXPECT_EQ(read.sha256, made.sha256);
    EXPECT_EQ(read.scan, made.scan);
    EXPECT_EQ(read.e0_found, made.e0_found);
    EXPECT_EQ(read.energy_shift, made.energy_shift);
    EXPECT_EQ(read.deviation, made.deviation);
    EXPECT_EQ(read.outlier, made.outlier);
    EXPECT_EQ(read.used, made.used);
    ASSERT_EQ(read.glitches.size(), made.glitches.size());
    // Glitches are compared after meV, unlike the shift and deviation above, which must match
    // exactly.
    for (std::size_t i = 0; i < made.glitches.size(); ++i) EXPECT_EQ(read.glitches[i], meV(made.glitches[i]));
  }
}

TEST(Provenance, ADamagedMemberIsRefusedNamingIt) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The innermost named member is blamed: "scan" inside "scans", but "scans" itself when its item
  // is the bare 2. 3000000000 is whole yet above 2147483647, so its message differs from that for
  // 1.5.
  const Case cases[] = {
      {"{\"e0\": ", "it is not a JSON document"},
      {"[1, 2]", "it is not a JSON object"},
      {R"({"e0": "7112"})", "\"e0\" is not a number"},
      {R"({"normalized": 1})", "\"normalized\" is not true or false"},
      {R"({"pre_edge": [-150, -30]})", "\"pre_edge\" is not a record"},
      {R"({"parfile": ["s.dat", 30, 850]})", "\"parfile\" is not the eight values of a PARFILE line"},
      {R"({"scans_used": 1.5})", "\"scans_used\" is not a whole number"},
      {R"({"scans": [{"scan": 3000000000}]})", "\"scan\" is beyond the whole numbers it may hold"},
      {R"({"scans": [{"glitches": [7300, "x"]}]})", "\"glitches\" holds an item that is not a number"},
      {R"({"scans": [2]})", "\"scans\" holds an item that is not a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both the exception type and the whole message must match; a longer text containing the
    // expected one fails.
    EXPECT_THAT([&] { read_provenance(c.text); }, testing::ThrowsMessage<ProvenanceProblem>(c.message));
  }
}

}  // namespace
}  // namespace chiextract::beamline
