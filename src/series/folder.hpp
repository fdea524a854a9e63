#pragma once
// A folder into which an acquisition writes one raw file per spectrum (the
// formats chiextract-prep reads), as a series: each file prepared as
// chiextract-prep prepares it and reduced with one PARFILE for all.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "series/follow.hpp"
#include "series/prepared_source.hpp"
#include "series/setup.hpp"
#include "chiextract/prep.hpp"

namespace chiextract::batch {

// The files given, in order.
class FolderSource : public PreparedSource {
 public:
  // Every file prepared and reduced as `setup` says (settle_folder()).
  FolderSource(std::filesystem::path folder, std::vector<std::filesystem::path> files, SeriesSetup setup,
               chiextract::Variant variant);
  std::size_t size() const override { return files_.size(); }
  results::SeriesHeader header() const override;
  std::size_t run_block(std::size_t first, std::span<results::SpectrumResult> out,
                        const std::atomic<bool>& stop) const override;

 private:
  std::string inputs_identity() const override;

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> files_;
};

// The files of `folder` to run, by name: regular files but those named as
// a writer's temporary (starting with '.', ending in '~', .tmp or .part).
std::vector<std::filesystem::path> folder_files(const std::filesystem::path& folder);

// The setup of the series of `files`, settled on the first that prepares;
// none when none does (`first_refusal` says why the first did not).
std::optional<SeriesSetup> settle_folder(const std::vector<std::filesystem::path>& files, const SeriesAsk& ask,
                                         std::string& first_refusal);

// The folder followed: a file is taken once its writer closed it after
// writing (inotify's IN_CLOSE_WRITE) or it was renamed into the folder
// (IN_MOVED_TO); the files there at the start, and every file where the
// kernel offers no inotify, once their size and time have not changed for
// two seconds. Files are taken in that order, those of one look by name,
// those there at the start by the time they were last written (so that
// --resume finds the files it took before in the rows they had).
// A folder has no end of its own: --idle or a stop signal ends the run.
class FollowedFolder : public FollowedInput {
 public:
  FollowedFolder(std::filesystem::path folder, SeriesAsk ask, chiextract::Variant variant);
  ~FollowedFolder() override;
  FollowedFolder(const FollowedFolder&) = delete;
  FollowedFolder& operator=(const FollowedFolder&) = delete;
  Look look() override;
  std::shared_ptr<const SeriesSource> finished() override;
  std::string identity() const override { return identity_; }
  void wait(std::chrono::milliseconds timeout) override;

 private:
  struct Seen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time;
    std::chrono::steady_clock::time_point since;  // unchanged since
  };
  void take_settled(bool all_files);

  std::filesystem::path folder_;
  SeriesAsk ask_;
  std::optional<SeriesSetup> setup_;  // settled on the first file that prepares
  chiextract::Variant variant_;
  std::string identity_;
  int inotify_ = -1;
  std::vector<std::filesystem::path> taken_;
  std::vector<std::filesystem::path> waiting_;  // there at the start, not yet settled
  std::vector<std::pair<std::filesystem::path, Seen>> seen_;
};

}  // namespace chiextract::batch
