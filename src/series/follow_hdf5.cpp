#include "series/follow_hdf5.hpp"

#include <iostream>
#include <thread>

#include "provenance/json.hpp"

namespace chiextract::batch {

namespace fs = std::filesystem;

FollowedHdf5::FollowedHdf5(fs::path file, chiextract::Hdf5Selection selection, SeriesAsk ask,
                           chiextract::Variant variant, bool announce)
    : file_(std::move(file)), selection_(std::move(selection)), ask_(std::move(ask)), variant_(variant),
      announce_(announce && !ask_.parfile) {
  beamline::Json o;
  o["file"] = fs::absolute(file_).lexically_normal().string();
  o["entries"] = selection_.entries;
  o["spectra"] = selection_.spectra;
  o["time"] = selection_.time;
  identity_ = o.dump() + "\n" + std::string(results::variant_word(variant_)) + "\n" + ask_identity(ask_);
  selection_.reference = ask_.ref;
}

std::shared_ptr<const Hdf5Source> FollowedHdf5::source_of(chiextract::Hdf5Series series, bool ended) {
  if (!setup_) {
    std::string refusal;
    setup_ = settle_hdf5(series, ask_, refusal);
    if (!setup_) {
      // The first spectra may be refused: the choices wait for one that prepares.
      if (ended) throw chiextract::Refusal(refusal);
      return nullptr;
    }
    if (announce_) {
      std::cerr << "chiextract-batch: " << chosen_parfile_note(*setup_) << '\n';
      announce_ = false;
    }
  }
  return std::make_shared<const Hdf5Source>(std::move(series), *setup_, variant_);
}

FollowedInput::Look FollowedHdf5::look() {
  // The flag is read first: once it says closed, the file opened next holds
  // everything the writer wrote.
  const bool ended = !chiextract::hdf5_writer_open(file_);
  std::optional<chiextract::Hdf5Series> series;
  try {
    series.emplace(chiextract::Hdf5Series::open_growing(file_, ask_.options, selection_));
  } catch (const chiextract::Refusal& e) {
    // A writer that has just made the file may not be in SWMR mode yet:
    // looked at again until it is (or --idle ends the wait).
    if (ended) throw;
    if (!waiting_said_) std::cerr << "chiextract-batch: waiting: " << e.what() << '\n';
    waiting_said_ = true;
    return {nullptr, false};
  }
  if (series->size() == 0) return {nullptr, ended};
  return {source_of(std::move(*series), ended), ended};
}

std::shared_ptr<const SeriesSource> FollowedHdf5::finished() {
  chiextract::Hdf5Series series = chiextract::Hdf5Series::open(file_, ask_.options, selection_);
  sha256_ = series.sha256();
  std::error_code ec;
  bytes_ = fs::file_size(file_, ec);
  return source_of(std::move(series), true);
}

std::string FollowedHdf5::left_open() const {
  return chiextract::hdf5_writer_open(file_) ? file_.string() : "";
}

results::PrepRewrite FollowedHdf5::prep_rewrite() const {
  // The records of spectra prepared while the file grew name no hash and
  // the file's size then.
  return [sha = sha256_, bytes = bytes_](const std::string& text) {
    beamline::Json j = beamline::Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("sha256", "x") != "") return text;
    j["sha256"] = sha;
    j["bytes"] = bytes;
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
}

std::string FollowedHdf5::identity() const { return identity_; }

void FollowedHdf5::wait(std::chrono::milliseconds timeout) { std::this_thread::sleep_for(timeout); }

}  // namespace chiextract::batch
