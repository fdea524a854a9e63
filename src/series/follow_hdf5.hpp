#pragma once
// An HDF5 file followed while its writer appends to it in SWMR mode: the
// rows of a stack and the scan groups written so far, looked at again by
// opening the file anew (read-only, SWMR read mode, no lock).
#include <filesystem>
#include <optional>

#include "series/follow.hpp"
#include "series/hdf5_source.hpp"

namespace chiextract::batch {

class FollowedHdf5 : public FollowedInput {
 public:
  // The series asked for; `announce`: say once which PARFILE was chosen for
  // the first spectrum when none is given. The setup is settled on the
  // first spectrum that prepares and holds for the rest of the series.
  FollowedHdf5(std::filesystem::path file, chiextract::Hdf5Selection selection, SeriesAsk ask,
               chiextract::Variant variant, bool announce);
  Look look() override;
  std::shared_ptr<const SeriesSource> finished() override;
  results::PrepRewrite prep_rewrite() const override;
  std::string identity() const override;
  void wait(std::chrono::milliseconds timeout) override;
  std::string left_open() const override;

 private:
  // A source over the series, null while no spectrum of it prepares.
  std::shared_ptr<const Hdf5Source> source_of(chiextract::Hdf5Series series, bool ended);

  std::filesystem::path file_;
  chiextract::Hdf5Selection selection_;
  SeriesAsk ask_;
  std::optional<SeriesSetup> setup_;
  chiextract::Variant variant_;
  bool announce_;
  bool waiting_said_ = false;
  std::string identity_;
  std::string sha256_;  // of the finished file
  std::uintmax_t bytes_ = 0;
};

}  // namespace chiextract::batch
