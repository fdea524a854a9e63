// The preparation of one file: read, form mu, the numeric steps, the
// PARFILE values, the provenance.
#include "chiextract/prep.hpp"

namespace chiextract {

Prepared prepare(const std::filesystem::path& file, const PrepOptions&) {
  throw Refusal("Error: " + file.string() + ": chiextract-prep is not finished yet");
}

std::string spectrum_text(const Spectrum&) { return {}; }

PrepWritten write_prepared(const Prepared&, const std::filesystem::path&, bool) { return {}; }

}  // namespace chiextract
