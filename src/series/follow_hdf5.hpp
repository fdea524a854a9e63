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
  // As Hdf5Source takes them; `announce`: say once which PARFILE was chosen
  // for the first spectrum when none is given.
  FollowedHdf5(std::filesystem::path file, chiextract::PrepOptions options,
               chiextract::Hdf5Selection selection, std::optional<chiextract::Parameters> parfile,
               bool e0_first, chiextract::Variant variant, bool announce);
  Look look() override;
  std::shared_ptr<const SeriesSource> finished() override;
  results::PrepRewrite prep_rewrite() const override;
  std::string identity() const override;
  void wait(std::chrono::milliseconds timeout) override;

 private:
  std::shared_ptr<const Hdf5Source> source_of(chiextract::Hdf5Series series);

  std::filesystem::path file_;
  chiextract::PrepOptions options_;
  chiextract::Hdf5Selection selection_;
  std::optional<chiextract::Parameters> parfile_;
  bool e0_first_;
  chiextract::Variant variant_;
  bool announce_;
  bool waiting_said_ = false;
  std::string identity_;
  std::string sha256_;  // of the finished file
  std::uintmax_t bytes_ = 0;
};

}  // namespace chiextract::batch
