#pragma once
// What the series of raw spectra share as sources (a folder of raw files,
// an HDF5 series): every row prepared as chiextract-prep prepares it with
// the one setup settled on the first spectrum that prepares, and reduced
// with one PARFILE and one variant.
#include <cstddef>
#include <functional>
#include <string>

#include "series/run.hpp"
#include "series/setup.hpp"

namespace chiextract::batch {

class PreparedSource : public SeriesSource {
 public:
  // The variant, every option that changes a row, and the inputs.
  std::string identity() const override;
  // The PARFILE every spectrum runs with.
  const chiextract::Parameters& parameters() const { return setup_.parameters; }

 protected:
  PreparedSource(SeriesSetup setup, chiextract::Variant variant);
  // The header as far as every such series fills it alike: the version,
  // the PARFILE, the variant and the XANES grid.
  results::SeriesHeader shared_header() const;
  // The inputs, as far as the identity names them beside the setup.
  virtual std::string inputs_identity() const = 0;
  // The row of spectrum `row`: prepared by `prepare` (which throws
  // Refusal; the spectrum the setup was settled on is not prepared
  // again), reduced with the setup's PARFILE, with its energy shift and
  // XANES; refused, a refused row named `name()`.
  results::SpectrumResult row_of(std::size_t row, const std::function<chiextract::Prepared()>& prepare,
                                 const std::function<std::string()>& name) const;
  const SeriesSetup& setup() const { return setup_; }

 private:
  SeriesSetup setup_;
  chiextract::Variant variant_;
};

}  // namespace chiextract::batch
