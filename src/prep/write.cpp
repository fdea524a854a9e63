// The three files of a prepared spectrum, each written whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "chiextract/prep.hpp"
#include "io/fields.hpp"

namespace chiextract {

namespace {

constexpr int kXWidth = 12;   // E - E0 right-aligned in this many characters
constexpr int kMuWidth = 16;  // mu likewise, after two blanks

// Pads on the left only. A value wider than the column is written whole, never cut, and pushes the
// rest of its line to the right.
void right_aligned(std::string& out, const std::string& value, int width) {
  if (static_cast<int>(value.size()) < width) out.append(static_cast<std::size_t>(width) - value.size(), ' ');
  out += value;
}

[[noreturn]] void refuse_writing(const std::filesystem::path& path, const std::string& why) {
  throw Refusal("Error writing file " + path.string() + ": " + why);
}

// A file written under a temporary name in its folder, renamed on commit.
class PendingFile {
 public:
  // The temporary file lies in the target's own folder so that the rename stays within one file
  // system. A constructor that throws gets no destructor call, so each failure after mkstemp has
  // to call discard() itself.
  PendingFile(std::filesystem::path target, const std::string& text) : target_(std::move(target)) {
    std::string pattern = (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) refuse_writing(target_, std::strerror(errno));
    // mkstemp has replaced the X's in the pattern with the real name. Until this assignment temp_
    // is empty and discard() does nothing.
    temp_ = pattern;
    std::size_t done = 0;
    // One write may take only part of the text, so the loop goes on from the bytes done; a call
    // interrupted by a signal is repeated.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The reason is read before close, which may change errno.
        const std::string why = n < 0 ? std::strerror(errno) : "nothing could be written";
        ::close(fd);
        discard();
        refuse_writing(target_, why);
      }
      done += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // Some file systems report a failed write only at close, so the file counts as complete only
    // after this succeeds.
    if (::close(fd) != 0) {
      const std::string why = std::strerror(errno);
      discard();
      refuse_writing(target_, why);
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() { discard(); }

  // Clearing temp_ after the rename tells the destructor that nothing is left to remove. If the
  // rename fails, temp_ is still set and the destructor deletes the temporary file.
  void commit() {
    std::error_code ec;
    std::filesystem::rename(temp_, target_, ec);
    if (ec) refuse_writing(target_, ec.message());
    temp_.clear();
  }

 private:
  void discard() {
    if (temp_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    temp_.clear();
  }

  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// Compares the files themselves, so links and different spellings of a path are seen through. An
// error, as when the target does not exist yet, counts as not the same.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

// The title is cut to kTitleLength before its quotes are doubled, so the quoted text can be longer
// than that: Cu's foil becomes 'Cu''s foil'. Line breaks turn into blanks to keep the title on one
// line.
std::string spectrum_text(const Spectrum& spectrum) {
  std::string out = "'";
  for (const char c : spectrum.title.substr(0, std::min<std::size_t>(spectrum.title.size(), kTitleLength))) {
    if (c == '\'') out += '\'';
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  out += "'\n";
  out.reserve(out.size() + spectrum.x.size() * (kXWidth + 2 + kMuWidth + 1));
  // Stops at the shorter of the two arrays, so an unpaired value is not written.
  for (std::size_t i = 0; i < spectrum.x.size() && i < spectrum.mu.size(); ++i) {
    right_aligned(out, detail::shortest_text(spectrum.x[i]), kXWidth);
    out += "  ";
    right_aligned(out, detail::shortest_text(spectrum.mu[i]), kMuWidth);
    out += '\n';
  }
  return out;
}

// Settles all the target names, checks them, writes temporary files, then renames them. A refused
// EXAFS leaves the spectrum and PARFILE paths empty, and the later steps skip them.
PrepWritten write_prepared(const Prepared& prepared, const std::filesystem::path& dir, bool force) {
  const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) refuse_writing(folder, "the folder cannot be made: " + ec.message());
  }
  // With no folder given the bare name is kept, so messages show "PARFILE" and not "./PARFILE".
  auto in_folder = [&](const std::string& name) { return dir.empty() ? std::filesystem::path(name) : dir / name; };
  PrepWritten w;
  w.provenance = in_folder(prepared.name + ".prep.json");
  if (!prepared.xanes.energy.empty()) w.xanes = in_folder(prepared.name + ".nor");
  const bool exafs = !prepared.exafs_refused;
  if (exafs) {
    w.spectrum = in_folder(prepared.name + ".dat");
    w.parfile = in_folder("PARFILE");
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing PARFILE.
    if (!force && (std::filesystem::exists(std::filesystem::symlink_status(w.parfile, ec)))) {
      w.parfile_kept = true;
      w.message = "PARFILE exists and is kept (it may hold your own edits): the new line is in " +
                  in_folder("PARFILE.new").string() + "; --force replaces PARFILE";
      w.parfile = in_folder("PARFILE.new");
    }
  }
  // Runs before anything is written, so a refusal here leaves no spectrum file behind.
  for (const auto& target : {w.spectrum, w.parfile, w.provenance, w.xanes}) {
    if (target.empty()) continue;
    if (!prepared.source.empty() && same_file(target, prepared.source))
      throw Refusal("Error writing file " + target.string() + ": it is the file read, " +
                    prepared.source.string() + "; give another --name or --dir");
    if (std::filesystem::is_directory(target, ec)) refuse_writing(target, "it is a directory");
  }
  // All complete before any is renamed.
  std::vector<std::unique_ptr<PendingFile>> files;
  // If a later file fails, unwinding the vector removes the temporary files already made, and no
  // target has been touched.
  if (exafs) {
    files.push_back(std::make_unique<PendingFile>(w.spectrum, spectrum_text(prepared.spectrum)));
    files.push_back(std::make_unique<PendingFile>(w.parfile, parfile_text(prepared.parameters)));
  }
  files.push_back(std::make_unique<PendingFile>(w.provenance, prepared.provenance));
  if (!w.xanes.empty()) files.push_back(std::make_unique<PendingFile>(w.xanes, xanes_text(prepared)));
  for (const auto& f : files) f->commit();
  return w;
}

}  // namespace chiextract
