#include "readers/text/text_scans.hpp"

#include "readers/text/header_info.hpp"

namespace chiextract::beamline {

ScanSource text_scans(const RawFile& raw, std::string format, std::string format_text) {
  ScanSource out;
  out.format = std::move(format);
  out.format_text = std::move(format_text);
  std::vector<HeaderLine> header;  // every header line above the block
  for (const RawBlock& b : raw.blocks) {
    header.insert(header.end(), b.header.begin(), b.header.end());
    Scan s;
    static_cast<ScanTable&>(s) = b;  // its rows, lines, labels, units and first bad row
    s.title = spectrum_title(raw, header, "");
    s.edge = stated_edge(raw, header);
    s.dspacing = stated_dspacing(raw, header);
    s.standard_names = raw.kind == FileKind::xdi;
    out.scans.push_back(std::move(s));
  }
  return out;
}

}  // namespace chiextract::beamline
