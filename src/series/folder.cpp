/*
 * Makes a series of the files in a folder, either from a fixed list or while files are still
 * arriving. A FolderSource prepares one file per row, in the order of its list. A FollowedFolder
 * gathers finished files in taken_, from the kernel's notices or by watching size and time settle,
 * and each look() gives a new FolderSource over all files taken so far. A file's place in taken_
 * is its row, so the list only grows at its end.
 */
#include "series/folder.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <thread>

#include "provenance/json.hpp"

namespace chiextract::batch {

using results::variant_word;

namespace {

namespace fs = std::filesystem;

// A file of the folder prepared, calibrated on its reference foil when asked.
chiextract::Prepared prepared(const fs::path& file, const chiextract::PrepOptions& options,
                              const chiextract::RefCalibration* calibration) {
  // The two forms are separate calls because calibration is optional; a null pointer means no
  // reference foil.
  return calibration ? chiextract::prepare(file, options, *calibration) : chiextract::prepare(file, options);
}

constexpr auto kSettle = std::chrono::seconds(2);  // unchanged this long: written
constexpr std::size_t kEventBuffer = 64 * 1024;

// A writer's temporary name: hidden, or ending as writers mark the file
// they rename into place once written.
bool temporary_name(std::string_view name) {
  return name.empty() || name.front() == '.' || name.back() == '~' || name.ends_with(".tmp") ||
         name.ends_with(".part");
}

bool runnable(const fs::directory_entry& e) {
  std::error_code ec;
  return !temporary_name(e.path().filename().string()) && e.is_regular_file(ec);
}

}  // namespace

FolderSource::FolderSource(fs::path folder, std::vector<fs::path> files, SeriesSetup setup,
                           chiextract::Variant variant)
    : PreparedSource(std::move(setup), variant), folder_(std::move(folder)), files_(std::move(files)) {}

results::SeriesHeader FolderSource::header() const {
  results::SeriesHeader h = shared_header();
  // A path ending in a slash has an empty last component, so the parent's is used: "data/run7/"
  // gives "run7", as "data/run7" does.
  h.source = folder_.filename().empty() ? folder_.parent_path().filename().string() : folder_.filename().string();
  beamline::Json sel;
  sel["folder"] = folder_.string();
  sel["files"] = files_.size();
  h.selection = sel.dump();
  return h;
}

// Holds the paths in row order, so a file added, dropped or moved to another row changes the text.
std::string FolderSource::inputs_identity() const {
  std::string text;
  for (const fs::path& f : files_) text.append(f.string()).append("\n");
  return text;
}

// Looks at `stop` before each file, so a file once begun is finished. Returns how many rows were
// filled; those after them in `out` are left untouched.
std::size_t FolderSource::run_block(std::size_t first, std::span<results::SpectrumResult> out,
                                    const std::atomic<bool>& stop) const {
  std::size_t done = 0;
  for (; done < out.size() && !stop.load(); ++done) {
    const fs::path& file = files_[first + done];
    const SeriesSetup& how = setup();
    out[done] = row_of(
        first + done,
        [&] { return prepared(file, how.options, how.calibration ? &*how.calibration : nullptr); },
        [&] { return file.filename().string(); });
  }
  return done;
}

// Sorted because a directory is listed in no particular order, while rows need a repeatable one. A
// folder that cannot be opened gives an empty list.
std::vector<fs::path> folder_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (runnable(e)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<SeriesSetup> settle_folder(const std::vector<fs::path>& files, const SeriesAsk& ask,
                                         std::string& first_refusal) {
  const auto prepare = [&](std::size_t row, const chiextract::PrepOptions& o, const chiextract::RefCalibration* c) {
    return prepared(files.at(row), o, c);
  };
  return settle_on_first(ask, files.size(), prepare, [&](std::size_t row) { return files.at(row).filename().string(); },
                         first_refusal);
}

FollowedFolder::FollowedFolder(fs::path folder, SeriesAsk ask, chiextract::Variant variant)
    : folder_(std::move(folder)), ask_(std::move(ask)), variant_(variant) {
  // The path is made absolute and normalised so that "run7" and "./run7", given from the same
  // place, name the same run.
  identity_ = fs::absolute(folder_).lexically_normal().string() + "\n" + std::string(variant_word(variant_)) + "\n" +
              ask_identity(ask_);
  // The watch first, then the listing: a file closed in between is in both
  // and taken once.
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // A watch that cannot be set is closed and marked -1, the value inotify_init1 also returns on
  // failure. look() then lists the folder each time and wait() sleeps.
  if (inotify_ >= 0 && inotify_add_watch(inotify_, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    close(inotify_);
    inotify_ = -1;
  }
  // In the order they were written, as they would have come (so that a
  // resumed run lists the files it took before as it took them).
  waiting_ = folder_files(folder_);
  std::vector<std::pair<fs::file_time_type, fs::path>> by_time;
  for (const fs::path& f : waiting_) {
    std::error_code ec;
    by_time.emplace_back(fs::last_write_time(f, ec), f);
  }
  // Stable, so files with equal times keep the path order of the listing. A file whose time cannot
  // be read gets the earliest possible time and comes first.
  std::stable_sort(by_time.begin(), by_time.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < by_time.size(); ++i) waiting_[i] = by_time[i].second;
}

FollowedFolder::~FollowedFolder() {
  if (inotify_ >= 0) close(inotify_);
}

// Takes the files that have stopped changing. With a watch in place only the files found at the
// start need this, since later ones are announced; without one, the folder is listed again.
void FollowedFolder::take_settled(bool all_files) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<fs::path> candidates = all_files ? folder_files(folder_) : waiting_;
  std::vector<fs::path> settled;
  for (const fs::path& f : candidates) {
    if (std::find(taken_.begin(), taken_.end(), f) != taken_.end()) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(f, ec);
    const fs::file_time_type time = fs::last_write_time(f, ec);
    // Passed over for now, but still a candidate at the next look.
    if (ec) continue;
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const auto& s) { return s.first == f; });
    if (it == seen_.end()) {
      // A file last written longer ago than the settling time is taken at once.
      if (fs::file_time_type::clock::now() - time >= kSettle)
        settled.push_back(f);
      else
        seen_.push_back({f, {size, time, now}});
      continue;
    }
    // Any change of size or time starts the wait again: a file first seen at 0 s and found grown
    // at 1.5 s is taken by a look at 3.5 s or later, if nothing more changes. The wait runs on the
    // steady clock, so setting the system's time does not disturb it.
    if (it->second.size != size || it->second.time != time) {
      it->second = {size, time, now};
      continue;
    }
    if (now - it->second.since >= kSettle) settled.push_back(f);
  }
  // Taken in the order of the candidates, which fixes their rows. Each file then leaves waiting_
  // and seen_, and its entry in taken_ keeps it from being taken again.
  for (const fs::path& f : settled) {
    taken_.push_back(f);
    std::erase(waiting_, f);
    std::erase_if(seen_, [&](const auto& s) { return s.first == f; });
  }
}

FollowedInput::Look FollowedFolder::look() {
  // A set, so that a file closed several times between two looks counts once; files of one look
  // come in path order.
  std::set<fs::path> closed;
  if (inotify_ >= 0) {
    alignas(inotify_event) std::array<char, kEventBuffer> buffer;
    for (;;) {
      // The descriptor does not block, so the read fails once the queue is empty and the loop
      // ends. One read can bring several events, each as long as its fixed part plus the `len`
      // bytes of its name.
      const ssize_t n = read(inotify_, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (e->len > 0 && !temporary_name(e->name)) closed.insert(folder_ / e->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }
  for (const fs::path& f : closed) {
    std::error_code ec;
    // Checked now because the file may have been removed or renamed since its notice, and a folder
    // moved in is announced too.
    if (std::find(taken_.begin(), taken_.end(), f) == taken_.end() && fs::is_regular_file(f, ec)) {
      taken_.push_back(f);
      std::erase(waiting_, f);
      std::erase_if(seen_, [&](const auto& s) { return s.first == f; });
    }
  }
  // Comes after the notices, so that a file known to be closed is taken at once and not held for
  // the settling time.
  take_settled(inotify_ < 0);
  if (taken_.empty()) return {nullptr, false};
  // The first files may be refused: the choices wait for one that prepares.
  std::string refusal;
  // Tried again at each look until a file prepares, then kept: rows already made and rows to come
  // share the same choices.
  if (!setup_) setup_ = settle_folder(taken_, ask_, refusal);
  if (!setup_) return {nullptr, false};
  // The source gets its own copy of the list, so one handed out earlier keeps its length while
  // taken_ grows.
  return {std::make_shared<const FolderSource>(folder_, taken_, *setup_, variant_), false};
}

// One last look, null when no file has yet prepared.
std::shared_ptr<const SeriesSource> FollowedFolder::finished() { return look().source; }

void FollowedFolder::wait(std::chrono::milliseconds timeout) {
  if (inotify_ < 0) {
    std::this_thread::sleep_for(timeout);
    return;
  }
  // Returns early when a notice arrives but leaves it unread; look() must drain the queue, or the
  // next wait returns at once.
  pollfd p{inotify_, POLLIN, 0};
  poll(&p, 1, static_cast<int>(timeout.count()));
}

}  // namespace chiextract::batch
