// Every example command a refusal of chiextract-prep prints is run as
// printed, through the shell, on every bundled raw file and on files made
// from them as users have them (the rows alone, labels without XDI's
// header, a scan of the monochromator's angle with its d spacing, keV):
// it must prepare the file, with the E0 the refusal says it tried, inside
// the scan away from its ends, from columns that are no counting time.
#include <gmock/gmock.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_support.hpp"

namespace e2e {
namespace {

using testing::HasSubstr;

const Program kPrep{"chiextract-prep", CHIEXTRACT_PREP_BIN};
const fs::path kData{PREP_DATA_DIR};

enum class Outcome {
  prepares,  // no refusal
  suggests,  // refused with an example command, which must work
  lists,     // refused, the columns listed without a guess
};

struct Input {
  std::string name;
  std::string text;
  Outcome outcome;
  std::string example = "";  // the start of the example expected ("--trans Io It")
};

// A data row: two numbers at least, nothing else.
bool is_row(const std::string& line) {
  std::istringstream words(line);
  int n = 0;
  for (std::string w; words >> w; ++n) {
    char* end = nullptr;
    std::strtod(w.c_str(), &end);
    if (end == w.c_str() || *end != '\0') return false;
  }
  return n >= 2;
}

std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : split_lines(text)) {
    if (!is_row(line)) continue;
    std::istringstream words(line);
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    rows.push_back(v);
  }
  return rows;
}

// The file's last comment line before its rows, without its comment signs:
// the labels of XDI's files.
std::string labels_of(const std::string& text) {
  std::string labels;
  for (const std::string& line : split_lines(text)) {
    if (is_row(line)) break;
    if (line.starts_with("#")) labels = line.substr(line.find_first_not_of("# "));
  }
  return labels;
}

std::string with_rows(const std::string& header, const std::vector<std::vector<double>>& rows,
                      double (*first)(double, double), double d = 0) {
  std::ostringstream out;
  out << header;
  out.precision(10);
  for (const auto& r : rows) {
    out << first(r[0], d);
    for (std::size_t c = 1; c < r.size(); ++c) out << ' ' << r[c];
    out << '\n';
  }
  return out.str();
}

double as_is(double e, double) { return e; }
double as_kev(double e, double) { return e / 1000; }
double as_angle(double e, double d) { return std::asin(12398.4198 / (2 * d * e)) * 180 / 3.141592653589793; }

std::vector<Input> inputs() {
  std::vector<Input> in;
  for (const char* f : {"feo_rt1.xdi", "ni_metal_rt.xdi", "pt_metal_rt.xdi", "cu_romanglass.xdi"})
    in.push_back({f, read_file(kData / "raw" / f), Outcome::prepares});
  in.push_back({"cu_10k.xmu", read_file(kData / "raw" / "cu_10k.xmu"), Outcome::prepares});  // its column mu
  in.push_back({"APS10BM_2019.dat", read_file(kData / "raw" / "APS10BM_2019.dat"), Outcome::suggests, "--trans Io It"});
  in.push_back({"NSLS8ID_2019.dat", read_file(kData / "raw" / "NSLS8ID_2019.dat"), Outcome::suggests, "--trans i0 it"});
  in.push_back({"mno2_zap.txt", read_file(kData / "scanlog" / "mno2_zap.txt"), Outcome::suggests, "--trans Mon Ion1"});
  // I0 twice: by its number; "Counter 27" quoted; Seconds is a time.
  in.push_back({"pt_scans.txt", read_file(kData / "scanlog" / "pt_scans.txt"), Outcome::suggests,
                "--trans 4 'Counter 27'"});
  in.push_back({"mno2_1.dat", read_file(kData / "repeats" / "mno2_1.dat"), Outcome::suggests, "--trans Io It"});

  // The rows alone: no labels, so columns by number.
  const std::pair<const char*, const char*> rows_alone[] = {
      {"feo_rt1.xdi", "--mu 2"},       {"ni_metal_rt.xdi", "--mu 2"},       {"pt_metal_rt.xdi", "--trans 4 3"},
      {"cu_romanglass.xdi", "--trans"}, {"cu_10k.xmu", "--mu 2"},           {"APS10BM_2019.dat", "--trans 2 3"},
      {"NSLS8ID_2019.dat", "--trans"},
  };
  for (const auto& [f, example] : rows_alone)
    in.push_back({std::string("rows_") + f + ".txt", with_rows("", rows_of(read_file(kData / "raw" / f)), as_is),
                  Outcome::suggests, example});

  // XDI's labels in a plain column file: a column named mu is taken, or a
  // pair suggested (pt_metal_rt: its time column is 1 throughout).
  for (const char* f : {"feo_rt1.xdi", "ni_metal_rt.xdi", "cu_romanglass.xdi", "pt_metal_rt.xdi"}) {
    const std::string text = read_file(kData / "raw" / f);
    const bool pt = std::string(f) == "pt_metal_rt.xdi";
    in.push_back({std::string("labels_") + f + ".txt", with_rows("# " + labels_of(text) + "\n", rows_of(text), as_is),
                  pt ? Outcome::suggests : Outcome::prepares, pt ? "--trans i0 itrans" : ""});
  }
  in.push_back({"kev_feo.txt", with_rows("# energy mutrans i0\n", rows_of(read_file(kData / "raw" / "feo_rt1.xdi")), as_kev),
                Outcome::prepares});

  // The monochromator's angle, from the files that state their d spacing.
  const std::pair<const char*, double> spacings[] = {
      {"feo_rt1.xdi", 3.13553}, {"ni_metal_rt.xdi", 3.13555}, {"pt_metal_rt.xdi", 3.13555}};
  for (const auto& [f, d] : spacings) {
    const std::string text = read_file(kData / "raw" / f);
    const auto rows = rows_of(text);
    std::string labels = labels_of(text);
    labels = labels.substr(labels.find(' '));  // the energy's label replaced
    const std::string number = std::to_string(d);
    in.push_back({std::string("theta_") + f + ".txt",
                  with_rows("# Si(111) D= " + number + " A\n# theta" + labels + "\n", rows, as_angle, d),
                  Outcome::suggests, "--units deg"});
    in.push_back({std::string("angle_as_energy_") + f + ".txt",
                  with_rows("# Mono.d_spacing: " + number + "\n# energy" + labels + "\n", rows, as_angle, d),
                  Outcome::suggests, "--units deg"});
    in.push_back({std::string("theta_no_spacing_") + f + ".txt", with_rows("# theta" + labels + "\n", rows, as_angle, d),
                  Outcome::lists});
  }
  return in;
}

// The command of "e.g. chiextract-prep ... (tried: mu = ... at E0 = X eV)"
// and the X.
struct Example {
  std::string command;  // after "chiextract-prep "
  std::string e0;       // "6556.98"
};

std::optional<Example> example_in(const std::string& out) {
  const std::string start = "e.g. chiextract-prep ";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t tried = out.find(" (tried: ", at);
  const std::size_t e0 = out.find(" at E0 = ", tried);
  if (tried == std::string::npos || e0 == std::string::npos) return Example{};
  const std::size_t e0_end = out.find(" eV)", e0);
  return Example{out.substr(at + start.size(), tried - at - start.size()), out.substr(e0 + 9, e0_end - e0 - 9)};
}

// What a preparation's folder shows of the example's result: every
// NAME.prep.json's E0 inside its scan's energies (NAME.nor's), away from
// their ends, and no column of a counting time.
void expect_sound_preparation(const Scratch& dir) {
  int records = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.run_dir())) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".prep.json")) continue;
    ++records;
    SCOPED_TRACE(name);
    const nlohmann::json record = nlohmann::json::parse(read_file(e.path()));
    for (const auto& c : record.at("columns")) {
      std::string label = c.at("label").get<std::string>();
      for (char& ch : label) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(label.find("time"), std::string::npos) << label;
      EXPECT_NE(label, "seconds");
    }
    std::vector<double> energy;
    for (const auto& row : rows_of(read_file(e.path().parent_path() / record.at("xanes").get<std::string>())))
      energy.push_back(row[0]);
    ASSERT_FALSE(energy.empty());
    const double e0 = record.at("e0").get<double>();
    const double margin = std::max(10.0, 0.05 * (energy.back() - energy.front()));
    EXPECT_GE(e0 - energy.front(), margin);
    EXPECT_GE(energy.back() - e0, margin);
  }
  EXPECT_GT(records, 0) << "no NAME.prep.json written";
}

// One input prepared without options, and its example, if any, run.
void check_input(const Input& input) {
  Scratch dir;
  dir.write(input.name, input.text);
  const RunResult r = run(dir, kPrep, {input.name});
  const std::optional<Example> example = example_in(r.out);
  switch (input.outcome) {
    case Outcome::prepares:
      EXPECT_EQ(r.status, 0) << r.out;
      return;
    case Outcome::lists:
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_FALSE(example) << r.out;
      return;
    case Outcome::suggests:
      break;
  }
  EXPECT_EQ(r.status, 1) << r.out;
  ASSERT_TRUE(example) << r.out;
  ASSERT_FALSE(example->command.empty()) << "an example without its figures: " << r.out;
  EXPECT_THAT(example->command, testing::StartsWith(input.example));
  EXPECT_THAT(example->command, testing::EndsWith(" " + input.name));
  Scratch again;
  again.write(input.name, input.text);
  const RunResult tried = run_line(again, kPrep, example->command);
  ASSERT_EQ(tried.status, 0) << example->command << "\n" << tried.out << tried.err;
  EXPECT_THAT(tried.out, HasSubstr("E0 = " + example->e0 + " eV")) << example->command;
  expect_sound_preparation(again);
}

TEST(Suggestions, EveryExampleARefusalPrintsPreparesTheFile) {
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    check_input(input);
  }
}

}  // namespace
}  // namespace e2e
