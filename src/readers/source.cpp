/*
 * Picks the reader for a file by its bytes. read_source tries the recognisers in table order and
 * falls back to plain columns, which therefore need no recogniser; list_source works later, from
 * the ScanSource that the reader returned.
 */
#include "readers/source.hpp"

#include "readers/athena/source.hpp"
#include "readers/columns/columns.hpp"
#include "readers/scanlog/scanlog.hpp"
#include "readers/xdi/xdi.hpp"
#include "chiextract/chiextract.hpp"

namespace chiextract::beamline {

namespace {

struct Format {
  bool (*recognises)(std::string_view bytes);
  ScanSource (*read)(const SourceBytes& source);
};

// Tried in order: the first that recognises the bytes reads them.
constexpr Format kFormats[] = {
    {xdi_recognises, read_xdi},
    {athena_recognises, read_athena},
    {scanlog_recognises, read_scanlog},
};

}  // namespace

ScanSource read_source(const SourceBytes& source) {
  for (const Format& f : kFormats)
    if (f.recognises(source.bytes)) return f.read(source);
  return read_columns(source);
}

std::string list_source(const ScanSource& source, const std::filesystem::path& file, bool json) {
  // The choice rests on the format string alone, so it must stay equal to the one read_scanlog
  // sets.
  if (source.format == "scan log") return json ? scanlog_listing_json(source) : scanlog_listing_text(source);
  throw Refusal("Error: --list is for a file of several scans or spectra (scan-log, an Athena project, an HDF5 file); " + file.string() +
                " is " + (source.format == "XDI" ? "an XDI file" : "a column file") + " of " +
                std::to_string(source.scans.size()) + " block(s) of rows");
}

}  // namespace chiextract::beamline
