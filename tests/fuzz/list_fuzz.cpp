// libFuzzer harness of the batch's readers of outside files: the LIST file
// (a list of paths or a CSV with parameters), the RFC 4180 reader under it,
// the batch's list in OUT (spectra.csv) and a run folder's marker.
//
// The input is the bytes of one file. Each iteration reads them as a LIST
// with and without a PARFILE's parameters, as spectra.csv and as a marker.
// A BatchError naming the file is the readers' refusal; any other
// exception, a sanitizer report or a broken invariant below is a finding:
// - a list that is read gives entries with a path, finite parameters, and
//   jobs whose folder names are unique, printable, without '/', never "."
//   or "..", and whose copies fit FNAME;
// - records that read_csv accepts, written again by csv_record, read back
//   as the same fields;
// - a marker that is read, written again by marker_text, reads back as the
//   same marker.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "batch/batch.hpp"
#include "batch/batch_error.hpp"
#include "io/csv.hpp"
#include "batch/job_list.hpp"
#include "batch/marker.hpp"
#include "../feo_fixed.hpp"

namespace batch = chiextract::batch;

namespace {

[[noreturn]] void broken(const char* what, int line) {
  std::fprintf(stderr, "list_fuzz.cpp:%d: invariant broken: %s\n", line, what);
  std::abort();
}

#define FUZZ_REQUIRE(cond) ((cond) ? void() : broken(#cond, __LINE__))

constexpr std::string_view kFile = "l.csv";

chiextract::Parameters shared_parameters() {
  chiextract::Parameters p = feo_fixed_parameters();
  p.S = 0;
  return p;
}

bool refusal_names_the_file(const std::exception& e) {
  return std::string_view(e.what()).starts_with("Error reading file l.csv: ");
}

void check_list(std::string_view text, const std::optional<chiextract::Parameters>& shared) {
  std::vector<batch::Entry> entries;
  try {
    entries = batch::read_list(text, kFile, "folder", shared);
  } catch (const batch::BatchError& e) {
    FUZZ_REQUIRE(refusal_names_the_file(e));
    return;
  }
  for (const batch::Entry& e : entries) {
    FUZZ_REQUIRE(e.path.starts_with("folder/") || e.path.starts_with("/"));
    for (const float v : {e.par.X1, e.par.X2, e.par.XX1, e.par.XX2, e.par.FLAT})
      FUZZ_REQUIRE(std::isfinite(v));
    FUZZ_REQUIRE(std::isfinite(e.par.S));
  }
  std::set<std::string> names;
  for (const batch::Job& job : batch::make_jobs(entries)) {
    FUZZ_REQUIRE(!job.name.empty() && job.name != "." && job.name != "..");
    for (const char c : job.name) FUZZ_REQUIRE(c >= 0x20 && c < 0x7f && c != '/');
    FUZZ_REQUIRE(names.insert(job.name).second);
    FUZZ_REQUIRE(!job.copy_name.empty() && job.copy_name.size() <= 16);
    FUZZ_REQUIRE(job.copy_name.find('/') == std::string::npos);
    FUZZ_REQUIRE(job.par.FNAME == job.copy_name);
  }
}

void check_csv(std::string_view text) {
  std::vector<chiextract::detail::CsvRecord> records;
  try {
    records = chiextract::detail::read_csv(text, kFile);
  } catch (const chiextract::Refusal& e) {
    FUZZ_REQUIRE(refusal_names_the_file(e));
    return;
  }
  std::string again;
  for (const auto& r : records) again += chiextract::detail::csv_record(r.fields);
  const std::vector<chiextract::detail::CsvRecord> back = chiextract::detail::read_csv(again, kFile);
  FUZZ_REQUIRE(back.size() == records.size());
  for (std::size_t i = 0; i < back.size(); ++i) FUZZ_REQUIRE(back[i].fields == records[i].fields);
}

void check_manifest(std::string_view text) {
  try {
    for (const auto& [name, path] : batch::read_manifest(text, kFile)) {
      FUZZ_REQUIRE(!name.empty() && name != "." && name != "..");
      FUZZ_REQUIRE(name.find('/') == std::string::npos);
    }
  } catch (const batch::BatchError& e) {
    FUZZ_REQUIRE(refusal_names_the_file(e));
  }
}

void check_marker(std::string_view text) {
  const std::optional<batch::Marker> m = batch::marker_of(text);
  if (!m) return;
  const std::optional<batch::Marker> back = batch::marker_of(batch::marker_text(*m));
  FUZZ_REQUIRE(back.has_value());
  FUZZ_REQUIRE(back->hash == m->hash);
  FUZZ_REQUIRE(batch::fields_of(back->row) == batch::fields_of(m->row));
  FUZZ_REQUIRE(back->thumbnail.ft == m->thumbnail.ft && back->thumbnail.chi == m->thumbnail.chi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_list(text, shared_parameters());
  check_list(text, std::nullopt);
  check_csv(text);
  check_manifest(text);
  check_marker(text);
  return 0;
}
