// The preparation of one file: read into scans by its format's reader, its
// last scan prepared.
#include "readers/athena/source.hpp"
#include "readers/source.hpp"
#include "prep/prepare_scan.hpp"
#include "prep/text.hpp"
#include "io/sha256.hpp"
#include "chiextract/prep.hpp"
#include "io/input_files.hpp"

namespace chiextract::beamline {

// The hash and the size are both taken from the same bytes that were handed to the reader, so the
// record describes the content parsed even if the file on disk changes afterwards.
ScanOrigin origin_of(const ScanSource& source, const SourceBytes& bytes) {
  ScanOrigin o;
  o.path = bytes.path;
  o.sha256 = sha256_hex(bytes.bytes);
  o.bytes = bytes.bytes.size();
  o.format = source.format;
  o.format_text = source.format_text;
  return o;
}

// A file's last block of rows is its data; blocks before it that are long
// enough to be data are said to be left out.
PreparedRecord prepare_source_record(const ScanSource& src, const SourceBytes& bytes, const PrepOptions& options,
                                     const RefCalibration* calibration) {
  refuse_several_groups(src, bytes.path.string());
  ScanOrigin origin = origin_of(src, bytes);
  // Points into src and owns nothing, so src must outlive the call at the end. A file without
  // blocks gives a null pointer, which is passed on for prepare_scan_record() to deal with.
  const Scan* last = src.scans.empty() ? nullptr : &src.scans.back();
  // Rows are required because the message takes the first and last entry of last->lines.
  if (last != nullptr && !last->problem && last->rows() > 0) {
    int data_like = 0;
    // Written as i + 1 < size so that the last block is left out. Short blocks do not bring on the
    // warning, yet the total in its text counts them: long, short, long is reported as 3 blocks.
    for (std::size_t i = 0; i + 1 < src.scans.size(); ++i)
      if (src.scans[i].rows() >= kMinPointsAbove) ++data_like;
    if (data_like > 0)
      origin.warnings.push_back("the file holds " + std::to_string(src.scans.size()) +
                                " blocks of rows; only the last (lines " + std::to_string(last->lines.front()) +
                                " to " + std::to_string(last->lines.back()) +
                                ") is read, the rows after the last line holding a word");
  }
  return prepare_scan_record(last, origin, options, calibration);
}

Prepared prepare_text(std::string_view text, const std::filesystem::path& source,
                      const PrepOptions& options, const RefCalibration* calibration) {
  const SourceBytes bytes{source, text};
  // The source returned by read_source() is a temporary that lives until the end of this
  // statement, long enough for the pointer to its last block.
  PreparedRecord r = prepare_source_record(read_source(bytes), bytes, options, calibration);
  r.prepared.provenance = provenance_text(r.record);
  // The move is spelled out because a member of a local object is not moved from automatically on
  // return.
  return std::move(r.prepared);
}

}  // namespace chiextract::beamline

namespace chiextract {

using detail::read_text_file;

// text owns the characters and stays alive through the call, as prepare_text() receives only a
// view of them.
Prepared prepare(const std::filesystem::path& file, const PrepOptions& options) {
  const std::string text = read_text_file(file.string(), file.string());
  return beamline::prepare_text(text, file, options);
}

// Passing the address of a reference means that the pointer is not null here, which is how this
// overload asks for calibration.
Prepared prepare(const std::filesystem::path& file, const PrepOptions& options, const RefCalibration& calibration) {
  const std::string text = read_text_file(file.string(), file.string());
  return beamline::prepare_text(text, file, options, &calibration);
}

// Reads the file through the same read_source() as a preparation, but prepares nothing.
std::string list_scans(const std::filesystem::path& file, bool json) {
  const std::string text = read_text_file(file.string(), file.string());
  return beamline::list_source(beamline::read_source({file, text}), file, json);
}

}  // namespace chiextract
