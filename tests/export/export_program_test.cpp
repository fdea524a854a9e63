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
const e2e::Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const e2e::Program kBatch{"chiextract-batch", CHIEXTRACT_BATCH_BIN};
const e2e::fs::path kRawDir{RAW_DIR};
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

// Raw beamline files prepared, then reduced two ways: chiextract and
// chiextract-export in the preparation's folder, and chiextract-batch
// --export over the prepared spectra (the batch has the reduction in
// memory, the export makes it again from PARFILE and the spectrum). Both
// give the same bytes, the batch's folder holds the preparation's record,
// and chiextract-export run on the batch's folder writes the same again.
TEST(ExportProgram, BatchAndFolderExportsAreTheSameBytes) {
  struct Case {
    const char* raw;
    std::vector<std::string> prep;  // options
    const char* name;
    bool norm;
  };
  const Case cases[] = {
      {"feo_rt1.xdi", {}, "feo_rt1", false},
      {"cu_10k.xmu", {"--mu", "2"}, "cu_10k", true},
      {"pt_metal_rt.xdi", {"--trans", "i0", "itrans"}, "pt_metal_rt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    const Scratch dir;
    dir.copy_in(kRawDir / c.raw);
    std::vector<std::string> prep = c.prep;
    prep.insert(prep.end(), {"--dir", "p", c.raw});
    const e2e::RunResult prepared = e2e::run(dir, kPrep, prep);
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    const std::string name = c.name;
    const Scratch folder;  // the preparation's folder, reduced and exported there
    for (const char* f : {"PARFILE", ".dat", ".prep.json"})
      folder.copy_in(dir.file("p/" + (f[0] == '.' ? name + f : std::string(f))));
    ASSERT_EQ(e2e::run(folder, c.norm ? e2e::kChiextractNorm : e2e::kChiextract).status, 0);
    const e2e::RunResult exported = e2e::run(folder, kExport);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "");

    std::vector<std::string> batch = {"--quiet", "--no-figures", "--export", "-o", "out"};
    if (c.norm) batch.push_back("--norm");
    batch.insert(batch.end(), {"p/PARFILE", "p/" + name + ".dat"});
    const e2e::RunResult b = e2e::run(dir, kBatch, batch);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string out = "out/" + name + "/";
    EXPECT_EQ(dir.read(out + name + ".prep.json"), dir.read("p/" + name + ".prep.json"));
    for (const std::string ext : {".chi", ".chir"}) {
      EXPECT_TRUE(e2e::same_text(name + ext, folder.read(name + ext), dir.read(out + name + ext)));
      EXPECT_THAT(dir.read(out + name + ext), HasSubstr("# source: " + std::string(c.raw)));
    }
    const std::string from_batch = dir.read(out + name + ".chi");
    const e2e::RunResult again = e2e::run(dir, kExport, {out});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(e2e::same_text("export of the batch's folder", from_batch, dir.read(out + name + ".chi")));
  }
}

// A damaged record beside the spectrum does not stop the batch's export:
// the files are written without provenance, and the row says why.
TEST(ExportProgram, ABatchSaysWhenTheRecordBesideTheSpectrumCannotBeShown) {
  const Scratch dir;
  for (const auto& e : e2e::fs::directory_iterator(e2e::kExamplesDir / "feo")) dir.copy_in(e.path());
  dir.write("feo.prep.json", "{\"e0\": [");
  const e2e::RunResult b =
      e2e::run(dir, kBatch, {"--quiet", "--no-figures", "--no-report", "--export", "-o", "out", "PARFILE", "feo.dat"});
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_THAT(dir.read("out/summary.csv"),
              HasSubstr("the export has no provenance: Error reading file feo.prep.json: it is not a JSON document"));
  EXPECT_FALSE(dir.exists("out/feo/feo.prep.json"));
  const std::string chi = dir.read("out/feo/feo.chi");
  EXPECT_THAT(chi, HasSubstr("# k chi chik chik2 chik3 window\n"));
  EXPECT_THAT(chi, testing::Not(HasSubstr("# source:")));
}

// The export makes the run again and holds it against the tables: a
// folder whose PARFILE changed after the run is refused (nothing written),
// one without its spectrum is exported from the tables' digits with a
// warning that says so.
TEST(ExportProgram, TablesThatAreNotTheFoldersRunAreSaidOutLoud) {
  struct Case {
    const char* what;
    void (*spoil)(const Scratch&);
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"PARFILE edited after the run",
       [](const Scratch& d) { d.write("PARFILE", "'feo.dat' 30 850 50 800 0.5 3 0\n"); }, {}, 1,
       "are not those its PARFILE and feo.dat give now (FT.DAT line 1 differs)"},
      {"the other program named", [](const Scratch&) {}, {"--program", "chiextract_norm"}, 1,
       "than the one --program names"},
      {"spectrum gone", [](const Scratch& d) { e2e::fs::remove(d.file("feo.dat")); }, {}, 0,
       "Warning: the folder holds no spectrum feo.dat: the export is made from the tables' 7 "
       "printed digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Scratch dir;
    reduce_example(dir, "feo");
    c.spoil(dir);
    const e2e::RunResult r = e2e::run(dir, kExport, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    EXPECT_EQ(dir.exists("feo.chi"), c.status == 0);
  }
}

// Without PARFILE the spectrum's name is the echo's FNAME field (its first
// 11 characters), not the text after it; the export is named for it.
TEST(ExportProgram, FolderWithoutParfileIsNamedFromTheEcho) {
  const Scratch dir;
  dir.copy_in(e2e::kExamplesDir / "feo" / "feo.dat", "feodata");
  dir.write("PARFILE", "'feodata' 30 850 50 800 0.5 2 0\n");
  ASSERT_EQ(e2e::run(dir, e2e::kChiextract).status, 0);
  e2e::fs::remove(dir.file("PARFILE"));
  const e2e::RunResult r = e2e::run(dir, kExport);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Warning: the folder holds no PARFILE"));
  EXPECT_THAT(r.out, HasSubstr("wrote ./feodata.chi"));
  EXPECT_TRUE(dir.exists("feodata.chi"));
}

}  // namespace
