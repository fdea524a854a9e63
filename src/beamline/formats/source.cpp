#include "beamline/formats/source.hpp"

#include "beamline/formats/athena/source.hpp"
#include "beamline/formats/columns/columns.hpp"
#include "beamline/formats/xdi/xdi.hpp"

namespace chiextract::beamline {

namespace {

// The two functions belong together: `read` is called only on bytes that its own `recognises`
// accepted.
struct Format {
  bool (*recognises)(std::string_view bytes);
  ScanSource (*read)(const SourceBytes& source);
};

// Tried in order: the first that recognises the bytes reads them.
constexpr Format kFormats[] = {
    {xdi_recognises, read_xdi},
    {athena_recognises, read_athena},
};

}  // namespace

ScanSource read_source(const SourceBytes& source) {
  for (const Format& f : kFormats)
    if (f.recognises(source.bytes)) return f.read(source);
  // Plain columns have no test of their own, so they must stay the last resort, after the whole
  // table has declined.
  return read_columns(source);
}

}  // namespace chiextract::beamline
