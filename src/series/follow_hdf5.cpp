#include "series/follow_hdf5.hpp"

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

namespace chiextract::batch {

namespace fs = std::filesystem;

FollowedHdf5::FollowedHdf5(fs::path file, chiextract::PrepOptions options, chiextract::Hdf5Selection selection,
                           std::optional<chiextract::Parameters> parfile, bool e0_first,
                           chiextract::Variant variant, bool announce)
    : file_(std::move(file)), options_(std::move(options)), selection_(std::move(selection)),
      parfile_(std::move(parfile)), e0_first_(e0_first), variant_(variant), announce_(announce && !parfile_) {
  nlohmann::ordered_json o;
  o["file"] = fs::absolute(file_).lexically_normal().string();
  o["energy"] = options_.energy;
  o["mu"] = options_.mu ? nlohmann::json(*options_.mu) : nlohmann::json(nullptr);
  o["trans"] = options_.trans ? nlohmann::json(*options_.trans) : nlohmann::json(nullptr);
  o["fluo"] = options_.fluo ? nlohmann::json(*options_.fluo) : nlohmann::json(nullptr);
  o["entries"] = selection_.entries;
  o["spectra"] = selection_.spectra;
  o["time"] = selection_.time;
  o["parfile"] = parfile_ ? chiextract::parfile_text(*parfile_) : "";
  o["e0"] = options_.e0 ? nlohmann::json(*options_.e0) : nlohmann::json(nullptr);
  o["e0_first"] = e0_first_;
  o["variant"] = variant_ == chiextract::Variant::normalised ? "normalised" : "difference";
  o["raw"] = options_.raw;
  o["units"] = options_.units;
  o["dspacing"] = options_.dspacing ? nlohmann::json(*options_.dspacing) : nlohmann::json(nullptr);
  identity_ = o.dump();
}

std::shared_ptr<const Hdf5Source> FollowedHdf5::source_of(chiextract::Hdf5Series series) {
  auto source = std::make_shared<const Hdf5Source>(std::move(series), options_, parfile_, e0_first_, variant_);
  if (announce_) {
    const std::string text = chiextract::parfile_text(source->parameters());
    std::cerr << "chiextract-batch: every spectrum runs with the PARFILE chosen for the first: "
              << text.substr(0, text.find('\n')) << " (give a PARFILE after the file to choose another)\n";
    announce_ = false;
  }
  // The first spectrum's choices hold for the rest of the series.
  if (!parfile_) parfile_ = source->parameters();
  return source;
}

FollowedInput::Look FollowedHdf5::look() {
  // The flag is read first: once it says closed, the file opened next holds
  // everything the writer wrote.
  const bool ended = !chiextract::hdf5_writer_open(file_);
  std::optional<chiextract::Hdf5Series> series;
  try {
    series.emplace(chiextract::Hdf5Series::open_growing(file_, options_, selection_));
  } catch (const chiextract::Refusal& e) {
    // A writer that has just made the file may not be in SWMR mode yet:
    // looked at again until it is (or --idle ends the wait).
    if (ended) throw;
    if (!waiting_said_) std::cerr << "chiextract-batch: waiting: " << e.what() << '\n';
    waiting_said_ = true;
    return {nullptr, false};
  }
  if (series->size() == 0) return {nullptr, ended};
  return {source_of(std::move(*series)), ended};
}

std::shared_ptr<const SeriesSource> FollowedHdf5::finished() {
  chiextract::Hdf5Series series = chiextract::Hdf5Series::open(file_, options_, selection_);
  sha256_ = series.sha256();
  std::error_code ec;
  bytes_ = fs::file_size(file_, ec);
  return source_of(std::move(series));
}

results::PrepRewrite FollowedHdf5::prep_rewrite() const {
  // The records of spectra prepared while the file grew name no hash and
  // the file's size then.
  return [sha = sha256_, bytes = bytes_](const std::string& text) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("sha256", "x") != "") return text;
    j["sha256"] = sha;
    j["bytes"] = bytes;
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
}

std::string FollowedHdf5::identity() const { return identity_; }

void FollowedHdf5::wait(std::chrono::milliseconds timeout) { std::this_thread::sleep_for(timeout); }

}  // namespace chiextract::batch
