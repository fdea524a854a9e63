// chiextract-export run on real run folders: chiextract's own outputs of
// the bundled spectra, read back with numpy and against the tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "chiextract/export.hpp"
#include "columns.hpp"
#include "e2e_support.hpp"

namespace {

using e2e::Scratch;
using testing::HasSubstr;

const e2e::Program kExport{"chiextract-export", CHIEXTRACT_EXPORT_BIN};
constexpr const char* kPython = "/usr/bin/python3";

// A run folder: the example reduced by chiextract in the scratch directory.
void reduce_example(const Scratch& dir, const std::string& example,
                    const e2e::Program& program = e2e::kChiextract) {
  for (const auto& e : e2e::fs::directory_iterator(e2e::kExamplesDir / example))
    dir.copy_in(e.path());
  ASSERT_EQ(e2e::run(dir, program).status, 0);
}

// The rows of an exported file, read with the project's column reader.
std::vector<std::vector<double>> data_rows(const std::string& text) {
  return export_test::read_columns(text).rows;
}

TEST(ExportProgram, ColumnsReadBackAsTheTables) {
  for (const char* example : {"feo", "cu10k", "zn_soln"}) {
    SCOPED_TRACE(example);
    const Scratch dir;
    reduce_example(dir, example);
    const e2e::RunResult r = e2e::run(dir, kExport);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string name(example);
    EXPECT_THAT(r.out, HasSubstr("wrote ./" + name + ".chi"));
    const auto chi = data_rows(dir.read(name + ".chi"));
    const e2e::Table table = e2e::read_table(dir.file("CHI.DAT"));
    ASSERT_EQ(chi.size(), table.rows.size());
    for (std::size_t i = 0; i < chi.size(); ++i) {
      ASSERT_EQ(chi[i].size(), 6u) << "row " << i + 1;
      EXPECT_EQ(chi[i][0], table.rows[i][0]) << "row " << i + 1;
      EXPECT_EQ(chi[i][1], table.rows[i][1]) << "row " << i + 1;
    }
    // The window column is the one the run applied: as an export of the
    // same reduction made in memory gives it.
    const chiextract::Reduction again =
        chiextract::reduce(chiextract::read_parfile(dir.file("PARFILE")),
                           chiextract::read_spectrum(dir.file(name + ".dat")), chiextract::Variant::difference);
    const auto memory = data_rows(chiextract::export_texts(again, std::nullopt).chi);
    ASSERT_EQ(memory.size(), chi.size());
    for (std::size_t i = 0; i < chi.size(); ++i) EXPECT_EQ(chi[i][5], memory[i][5]) << "row " << i + 1;
    const auto chir = data_rows(dir.read(name + ".chir"));
    const e2e::Table ft = e2e::read_table(dir.file("FT.DAT"));
    ASSERT_EQ(chir.size(), ft.rows.size());
    for (std::size_t i = 0; i < chir.size(); ++i) EXPECT_EQ(chir[i], ft.rows[i]) << "row " << i + 1;
  }
}

TEST(ExportProgram, NumpyLoadsBothFiles) {
  if (std::system((std::string(kPython) + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << kPython << " has no numpy";
  const Scratch dir;
  reduce_example(dir, "feo");
  ASSERT_EQ(e2e::run(dir, kExport, {"-o", "feo_k2"}).status, 0);
  // loadtxt takes the '#' lines as comments; the shapes and the first
  // columns against the tables, which loadtxt reads too (skipping their
  // header line).
  const std::string script =
      "import numpy as np\n"
      "c = np.loadtxt('feo_k2.chi'); r = np.loadtxt('feo_k2.chir')\n"
      "t = np.loadtxt('CHI.DAT', skiprows=1); f = np.loadtxt('FT.DAT', skiprows=1)\n"
      "assert c.shape == (t.shape[0], 6), c.shape\n"
      "assert r.shape == (325, 4), r.shape\n"
      "assert (c[:, :2] == t).all() and (r == f).all()\n"
      "assert abs(c[:, 3] - c[:, 0]**2 * c[:, 1]).max() < 1e-5 * abs(c[:, 3]).max()\n"
      "names = [l for l in open('feo_k2.chi') if l.startswith('#')][-1].split()[1:]\n"
      "assert names == ['k', 'chi', 'chik', 'chik2', 'chik3', 'window'], names\n"
      "print('ok')\n";
  dir.write("check.py", script);
  const std::string cmd = "cd " + e2e::shell_quote(dir.run_dir().string()) + " && " + kPython +
                          " check.py 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "ok\n");
}

TEST(ExportProgram, ProvenanceBesideTheRunGoesIntoTheHeader) {
  const Scratch dir;
  reduce_example(dir, "feo", e2e::kChiextractNorm);
  dir.write("feo.prep.json",
            R"({"source": "feo_rt1.xdi", "sha256": "0f1e", "e0": 7122.93, "edge_step": 2.25})");
  const e2e::RunResult r = e2e::run(dir, kExport, {"--program", "chiextract_norm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("provenance from ./feo.prep.json"));
  const std::string chir = dir.read("feo.chir");
  EXPECT_THAT(chir, HasSubstr("# source: feo_rt1.xdi  sha256: 0f1e\n"));
  EXPECT_THAT(chir, HasSubstr("E0: 7122.93 eV (given)  edge step: 2.25"));
  EXPECT_THAT(chir, HasSubstr("chiextract_norm: chi = (absorption - background) / background"));
}

TEST(ExportProgram, RefusalsWriteNothingAndNameTheFile) {
  struct Case {
    const char* what;
    const char* prep;  // written as feo.prep.json; nullptr: none
    bool tables;       // run chiextract first
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"not a run folder", nullptr, false, {}, "FT.DAT"},
      {"damaged provenance", "{\"e0\": [", true, {}, "feo.prep.json: it is not a JSON document"},
      {"missing provenance file", nullptr, true, {"--prep", "none.json"}, "none.json"},
      {"a name with a path", nullptr, true, {"-o", "x/y"}, "not a plain file name"},
      {"an unknown option", nullptr, true, {"--bogus"}, "bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    if (c.tables) reduce_example(dir, "feo");
    if (c.prep) dir.write("feo.prep.json", c.prep);
    const auto before = dir.listing();
    const e2e::RunResult r = e2e::run(dir, kExport, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(dir.listing(), before);
  }
}

}  // namespace
