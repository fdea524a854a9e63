#pragma once
// The spectra of an HDF5 series as a batch's source: blocks fetched in turn
// (libhdf5 on one thread at a time) and decoded, each spectrum prepared from its arrays
// as chiextract-prep prepares it and reduced with one PARFILE for all.
#include <mutex>
#include <optional>

#include "chiextract/hdf5.hpp"
#include "series/prepared_source.hpp"

namespace chiextract::batch {

class Hdf5Source : public PreparedSource {
 public:
  // Every spectrum prepared and reduced as `setup` says (settle_hdf5()).
  Hdf5Source(chiextract::Hdf5Series series, SeriesSetup setup, chiextract::Variant variant);
  std::size_t size() const override { return series_.size(); }
  results::SeriesHeader header() const override;
  std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                        const std::atomic<bool>& stop) const override;

 private:
  // The selection is named by the header.
  std::string inputs_identity() const override { return {}; }

  chiextract::Hdf5Series series_;
  mutable std::mutex reading_;
};

// The setup of the series, settled on its first spectrum that prepares;
// none when none does (`first_refusal` says why the first did not).
std::optional<SeriesSetup> settle_hdf5(const chiextract::Hdf5Series& series, const SeriesAsk& ask,
                                       std::string& first_refusal);

}  // namespace chiextract::batch
