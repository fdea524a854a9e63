/*
 * Shows how far a batch has come, on one stream. update is called as often as the caller likes and
 * drops calls that come too soon, while finish always shows its counts unless the style is quiet;
 * both leave the wording to show. The time and width of the last line are kept between calls
 * without a lock, so calls must not overlap.
 */
#include "batch/progress.hpp"

#include <csignal>

#include <string>

namespace chiextract::batch {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTerminalPeriod = std::chrono::milliseconds(250);
constexpr auto kPlainPeriod = std::chrono::seconds(5);

std::string duration_text(double seconds) {
  // Rounded before the form is chosen, so 59.7 seconds gives 1:00 and 3599.6 gives 1:00:00.
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace

// The start counts as the last time shown, so the first line appears only after a full period, and
// a shorter batch shows just its last line.
Progress::Progress(std::size_t total, ProgressStyle style, std::FILE* out)
    : total_(total), style_(style), out_(out), start_(Clock::now()), shown_(start_) {}

void Progress::update(std::size_t done, std::size_t reduced, std::size_t refused,
                      std::size_t flagged) {
  if (style_ == ProgressStyle::quiet) return;
  const auto now = Clock::now();
  if (now - shown_ < (style_ == ProgressStyle::terminal ? Clock::duration(kTerminalPeriod)
                                                        : Clock::duration(kPlainPeriod)))
    return;
  shown_ = now;
  show(done, reduced, refused, flagged, false);
}

void Progress::finish(std::size_t done, std::size_t reduced, std::size_t refused,
                      std::size_t flagged) {
  if (style_ == ProgressStyle::quiet) return;
  show(done, reduced, refused, flagged, true);
}

void Progress::show(std::size_t done, std::size_t reduced, std::size_t refused,
                    std::size_t flagged, bool last) {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  // Spectra kept from an earlier run would make the rate too high, so only those reduced now
  // count. With 1000 in all, 400 done and 100 of them reduced in 50 s, the rate is 2.0 and the 600
  // left take 5:00. done must not exceed the total, or the unsigned difference wraps.
  const double rate = elapsed > 0 ? static_cast<double>(reduced) / elapsed : 0.0;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%zu/%zu done, %zu refused, ", done, total_, refused);
  std::string line = buf;
  if (flagged > 0) line += std::to_string(flagged) + " flagged (see summary.csv), ";
  std::snprintf(buf, sizeof buf, "%.1f spectra/s", rate);
  line += buf;
  if (last)
    line += ", " + duration_text(elapsed) + " in all";
  else if (rate > 0)
    line += ", " + duration_text(static_cast<double>(total_ - done) / rate) + " left";
  if (style_ == ProgressStyle::terminal) {
    const std::size_t width = line.size();
    // Blanks cover the tail of a longer line before: after 60 characters a line of 52 gets 8. The
    // width kept is that without the blanks.
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width;
    std::fprintf(out_, "\r%s%s", line.c_str(), last ? "\n" : "");
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  // A terminal line has no newline until the last one, so a buffered stream could hold it back.
  std::fflush(out_);
}

void say_stopped(int signal, std::size_t done, std::size_t total, const std::string& kept_in, std::FILE* out) {
  const char* name = signal == SIGINT ? "SIGINT (Ctrl-C)" : signal == SIGTERM ? "SIGTERM" : nullptr;
  // A signal other than the two named is given by its number.
  const std::string by = name ? name : "signal " + std::to_string(signal);
  std::fprintf(out, "Stopped by %s: %zu of %zu spectra are done, kept in %s; the same command with --resume "
               "goes on from there\n", by.c_str(), done, total, kept_in.c_str());
  std::fflush(out);
}

}  // namespace chiextract::batch
