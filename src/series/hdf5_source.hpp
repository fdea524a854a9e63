#pragma once
// The spectra of an HDF5 series as a batch's source: blocks read in turn
// (libhdf5 on one thread at a time), each spectrum prepared from its arrays
// as chiextract-prep prepares it and reduced with one PARFILE for all.
#include <mutex>
#include <optional>

#include "series/run.hpp"
#include "chiextract/hdf5.hpp"

namespace chiextract::batch {

class Hdf5Source : public SeriesSource {
 public:
  // `parfile`: the PARFILE given, or empty for the one prep chooses for the
  // first spectrum (then `chosen` says so). `e0_first`: every spectrum
  // prepared with the first spectrum's E0. Throws Refusal when the first
  // spectrum must be prepared and cannot be.
  Hdf5Source(chiextract::Hdf5Series series, chiextract::PrepOptions options,
             std::optional<chiextract::Parameters> parfile, bool e0_first,
             chiextract::Variant variant);
  std::size_t size() const override { return series_.size(); }
  results::SeriesHeader header() const override;
  std::string identity() const override;
  std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                        const std::atomic<bool>& stop) const override;
  // The PARFILE every spectrum runs with.
  const chiextract::Parameters& parameters() const { return par_; }

 private:
  chiextract::Hdf5Series series_;
  chiextract::PrepOptions options_;
  chiextract::Parameters par_;
  bool e0_first_;
  chiextract::Variant variant_;
  mutable std::mutex reading_;
};

}  // namespace chiextract::batch
