#include "series/run.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "batch/batch_error.hpp"
#include "batch/marker.hpp"
#include "batch/refusals.hpp"
#include "series/chunks.hpp"
#include "batch/summary.hpp"
#include "results/early_gather.hpp"
#include "results/flags.hpp"
#include "results/parts.hpp"
#include "threads/thread_pool.hpp"
#include "figures/nor_file.hpp"
#include "provenance/provenance.hpp"
#include "io/sha256.hpp"
#include "io/input_files.hpp"

namespace chiextract::batch {

using results::variant_word;

using detail::read_text_file;
using threads::each_index_watched;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHashTag = "chiextract-batch results 1";
constexpr std::size_t kBlocksPerThread = 4;  // blocks a thread gets of a short series, for balance
constexpr std::size_t kLastRoundPieces = 4;
constexpr std::size_t kWholeChunkRounds = 2;  // of whole chunks for each thread, before blocks are made smaller
constexpr std::size_t kEarlyGatherLeast = 4 * results::kChunkSpectra;  // spectra of a series gathered early  // each block of the last round of a long series cut in
constexpr auto kWakeUp = std::chrono::milliseconds(100);
constexpr std::string_view kPrepSuffix = ".prep.json";
constexpr std::string_view kNorSuffix = ".nor";



// The energy shift a prepared spectrum's record holds: its calibration's
// on a reference foil, or a merge's first scan used (the mean lies on its
// energies), else none (0).
double recorded_shift(const beamline::Provenance& p) {
  if (p.calibration) return p.calibration->energy_shift;
  if (p.scans)
    for (const beamline::ProvenanceScan& s : *p.scans)
      if (s.used) return s.energy_shift;
  return 0;
}

// The preparation record beside a spectrum, NAME.prep.json for NAME.dat:
// kept, with its E0, edge step and energy shift, when it reads as a
// record. Most spectra have none: the folder's listing is looked at first.
void add_prep_record(results::SpectrumResult& r, const std::string& spectrum_path, const FilesBeside& beside) {
  fs::path record = spectrum_path;
  record.replace_extension();
  record += kPrepSuffix;
  if (!beside.has(record)) return;
  std::ifstream in(record, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  beamline::Provenance p;
  try {
    p = beamline::read_provenance(text);
  } catch (const beamline::ProvenanceProblem&) {
    return;
  }
  r.prep = std::move(text);
  if (p.e0) r.e0 = static_cast<float>(*p.e0);
  if (p.edge_step) r.edge_step = static_cast<float>(*p.edge_step);
  if (!r.refused) r.energy_shift = static_cast<float>(recorded_shift(p));
}

// The XANES beside a spectrum, NAME.nor for NAME.dat, when it reads as one.
std::optional<figures::NorFile> nor_beside(const std::string& spectrum_path, const FilesBeside& beside) {
  fs::path nor = spectrum_path;
  nor.replace_extension(kNorSuffix);
  if (!beside.has(nor)) return std::nullopt;
  try {
    return figures::parse_nor(read_text_file(nor.string(), nor.string()), nor.string());
  } catch (const chiextract::Refusal&) {
    return std::nullopt;
  }
}

// [first, end) ranges cut into this run's blocks: multiples of `block`
// from 0 (so that every shard and every resumed run cuts alike), those of
// the shard only when one is given.
std::vector<std::pair<std::size_t, std::size_t>> blocks_of(
    std::span<const std::pair<std::size_t, std::size_t>> ranges, std::size_t block,
    const std::optional<Shard>& shard) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& [a, b] : ranges)
    for (std::size_t first = a; first < b;) {
      const std::size_t end = std::min(b, (first / block + 1) * block);
      if (!shard || (first / block) % shard->count == shard->index) out.emplace_back(first, end);
      first = end;
    }
  return out;
}

// The blocks of a series with their last round (a block per thread) cut in
// kLastRoundPieces, so that the threads end about together instead of up
// to a whole block apart: blocks of `block` rows, whole chunks once there is
// more than a round of them, smaller ones once there are kBlocksPerThread.
std::vector<std::pair<std::size_t, std::size_t>> with_last_round_cut(
    std::vector<std::pair<std::size_t, std::size_t>> blocks, unsigned threads, std::size_t block) {
  const std::size_t rounds = block >= results::kChunkSpectra ? 1 : kBlocksPerThread;
  if (blocks.size() <= std::size_t{threads} * rounds) return blocks;
  const auto last = blocks.end() - threads;
  std::vector<std::pair<std::size_t, std::size_t>> pieces;
  for (auto it = last; it != blocks.end(); ++it) {
    const auto [a, b] = *it;
    const std::size_t size = std::max<std::size_t>(1, (b - a) / kLastRoundPieces);
    for (std::size_t first = a; first < b; first += size) pieces.emplace_back(first, std::min(b, first + size));
  }
  blocks.erase(last, blocks.end());
  blocks.insert(blocks.end(), pieces.begin(), pieces.end());
  return blocks;
}

// Rows per block: a chunk of OUT.h5 once every thread has kWholeChunkRounds
// of them (a block of fewer rows is kept once alone and once in its chunk,
// and inflates as much of the input), else a share of the series for each
// thread, a power of two so that blocks never straddle chunks.
std::size_t block_rows(std::size_t spectra, unsigned threads) {
  const std::size_t each = std::max(1u, threads);
  if (spectra >= each * kWholeChunkRounds * results::kChunkSpectra) return results::kChunkSpectra;
  const std::size_t share = spectra / (each * kBlocksPerThread);
  std::size_t block = 1;
  while (block * 2 <= std::min(share, results::kChunkSpectra)) block *= 2;
  return block;
}

// The refusals of a gathered results file counted by reason.
RefusalCount refusals_of(const fs::path& out) {
  const results::ResultsTable t = results::read_results_table(out);
  RefusalCount count;
  for (std::size_t i = 0; i < t.name.size(); ++i)
    if (t.refused[i]) count.add(i, t.name[i], t.message[i]);
  return count;
}

// Gathers the parts beside `out` into it, by the gather begun `early` when
// one was; `made_here(path)` tells the parts this process wrote from those
// taken up from an earlier run or a shard.
std::size_t gather_parts(const fs::path& out, std::uint64_t run, std::size_t spectra,
                         const results::SeriesHeader& header, unsigned threads, bool quiet,
                         const std::function<bool(const fs::path&)>& made_here, results::EarlyGather* early) {
  const fs::path folder = parts_folder(out);
  const auto covering = early ? early->parts_covering() : std::nullopt;
  auto [parts, missing] = covering ? results::KeptParts{*covering, {}}
                                   : results::kept_parts(folder, run, spectra, results::PartCheck::summary);
  for (results::PartInfo& p : parts) p.made_here = made_here(p.path);
  if (!missing.empty())
    throw BatchError("Error writing file " + out.string() + ": spectra " +
                     std::to_string(missing.front().first) + " to " +
                     std::to_string(missing.front().second - 1) + " have no results in " +
                     folder.string() + " yet: run their shards again with --resume, then merge again");
  const std::size_t refused =
      early ? early->finish(parts, threads) : results::gather(parts, spectra, header, out, threads);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (refused > 0) refusals_of(out).say(spectra, quiet);
  return refused;
}

}  // namespace


std::uint64_t run_hash(std::initializer_list<std::string_view> texts) {
  std::vector<std::string_view> all = {kHashTag, chiextract::version()};
  all.insert(all.end(), texts.begin(), texts.end());
  return inputs_hash(all);
}


void clear_folder(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove(e.path(), ec);
}

fs::path parts_folder(const fs::path& out) {
  return out.parent_path() / (out.filename().string() + ".parts");
}

fs::path made_parts_folder(const fs::path& out) {
  const fs::path folder = parts_folder(out);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder))
    throw BatchError("Error creating folder " + folder.string() + ": " +
                     (ec ? ec.message() : std::string("a file of that name is in the way")));
  return folder;
}

results::SpectrumResult result_of(std::string name, chiextract::Reduction&& r) {
  results::SpectrumResult out = results::empty_result();
  const LastFit fit = last_fit(r);
  out.name = std::move(name);
  out.S = fit.S;
  out.passes = fit.passes;
  out.HR = fit.transformed.HR;
  out.HM = fit.transformed.HM;
  out.HN = fit.transformed.HN;
  out.R_peak = fit.R_peak;
  out.flags = flag_bits(fit);
  out.energy_shift = 0;  // a source that calibrates sets its shift
  out.message = ok_row("", "", r, 0).message;
  out.parfile = chiextract::parfile_text(r.parameters);
  out.log = std::move(r.log);
  out.window_header = std::move(r.window_header);
  out.range_header = std::move(r.range_header);
  out.k = std::move(r.k);
  out.chi = std::move(r.chi);
  out.background = std::move(r.background);
  out.k_grid = std::move(r.k_grid);
  out.chikw = std::move(r.chikw);
  out.r = std::move(r.r);
  out.ft_re = std::move(r.ft_re);
  out.ft_im = std::move(r.ft_im);
  out.ft_mod = std::move(r.ft_mod);
  return out;
}

results::SpectrumResult refused_result(std::string name, const chiextract::Refusal& e,
                                       const chiextract::Parameters& par) {
  results::SpectrumResult out = results::empty_result();
  const Row row = refused_row("", "", e.what(), e.warnings(), e.log(), 0);
  out.name = std::move(name);
  out.refused = true;
  out.message = row.message;
  out.passes = std::stoi(row.passes);
  out.flags = results::flag_mask(row.flags);
  out.parfile = chiextract::parfile_text(par);
  out.log = e.log();
  return out;
}

ListSource::ListSource(std::span<const Job> jobs, std::string list_file, chiextract::Variant variant)
    : jobs_(jobs), list_file_(std::move(list_file)), variant_(variant), beside_(jobs) {
  // The XANES grid: the energies of the first spectrum with its NAME.nor.
  for (std::size_t i = 0; i < jobs_.size(); ++i)
    if (const auto nor = nor_beside(jobs_[i].path, beside_)) {
      grid_ = xanes_grid(nor->energy, i, jobs_[i].name);
      break;
    }
}

results::SeriesHeader ListSource::header() const {
  results::SeriesHeader h;
  h.version = std::string(chiextract::version());
  h.parfile = jobs_.empty() ? "" : chiextract::parfile_text(jobs_.front().par);
  h.variant = variant_word(variant_);
  h.source = fs::path(list_file_).filename().string();
  try {
    h.source_sha256 = list_file_.empty() ? "" : chiextract::beamline::sha256_hex(read_text_file(list_file_, list_file_));
  } catch (const chiextract::Refusal&) {
  }
  nlohmann::ordered_json sel;
  sel["list"] = list_file_;
  h.selection = sel.dump();
  h.xanes_energy = grid_.energy;
  h.xanes_grid = grid_.how;
  return h;
}

std::string ListSource::identity() const {
  std::string text(variant_word(variant_));
  text.append("\n").append(grid_.how).append("\n");
  for (const Job& j : jobs_) text.append(j.name).append("\n").append(j.path).append("\n")
                                  .append(chiextract::parfile_text(j.par)).append("\n");
  return text;
}

std::size_t ListSource::run_block(std::size_t first, std::span<results::SpectrumResult> out,
                                  const std::atomic<bool>& stop) const {
  std::size_t done = 0;
  for (; done < out.size() && !stop.load(); ++done) {
    const Job& job = jobs_[first + done];
    try {
      const std::string text = read_text_file(job.path, job.copy_name);
      const chiextract::Spectrum spectrum = chiextract::parse_spectrum(text, job.copy_name);
      out[done] = result_of(job.name, chiextract::reduce(job.par, spectrum, variant_));
    } catch (const chiextract::Refusal& e) {
      out[done] = refused_result(job.name, e, job.par);
    }
    add_prep_record(out[done], job.path, beside_);
    if (!job.note.empty())
      out[done].message += (out[done].message.empty() ? "" : "; ") + job.note;
    if (!out[done].refused && !grid_.energy.empty())
      if (const auto nor = nor_beside(job.path, beside_)) {
        out[done].norm = on_grid(nor->energy, nor->norm, grid_.energy);
        out[done].flat = on_grid(nor->energy, nor->flat, grid_.energy);
      }
  }
  return done;
}

BlocksDone run_blocks(const SeriesSource& source, std::span<const std::pair<std::size_t, std::size_t>> blocks,
                      const PartsTarget& target, unsigned threads_wanted, Progress& progress,
                      std::size_t kept, const std::atomic<int>& stop_signal) {
  std::atomic<std::size_t> finished{kept}, reduced{0}, refused{0};
  std::atomic<bool> stop{false};
  int signal = 0;
  ChunkAssembly assembly(blocks, target.spectra);
  results::ShapeSeen seen;
  const auto keep = [&](std::size_t first, std::span<const results::SpectrumResult> rows) {
    return results::write_part(target.folder / results::part_name(first, rows.size()), target.run, target.header,
                               target.spectra, first, rows, &seen);
  };
  const auto last_for_rows = [&](const results::PartSummary& s) {
    if (target.last_for_rows)
      target.last_for_rows({target.folder / results::part_name(s.first, s.count), s.first, s.count, true}, s);
  };
  const auto run_one = [&](std::size_t b) {
    const auto [first, end] = blocks[b];
    std::vector<results::SpectrumResult> rows(end - first, results::empty_result());
    const std::size_t done = source.run_block(first, rows, stop);
    std::optional<results::PartSummary> kept_part;
    if (done > 0) kept_part = keep(first, std::span(rows).first(done));
    for (std::size_t i = 0; i < done; ++i)
      if (rows[i].refused) ++refused;
    reduced += done;
    finished += done;
    if (done < rows.size()) return;
    const bool assembled = assembly.assembles(first);
    // The chunk's own part first, so that a stop between the two leaves its rows kept.
    if (auto chunk = assembly.add(first, std::move(rows))) {
      last_for_rows(keep(chunk->first, chunk->rows));
      std::error_code ec;
      for (const auto& [a, e] : chunk->blocks) fs::remove(target.folder / results::part_name(a, e - a), ec);
    } else if (!assembled && kept_part) {
      last_for_rows(*kept_part);
    }
  };
  const auto look = [&] {
    if (signal == 0 && stop_signal.load() != 0) {
      signal = stop_signal.load();
      stop = true;
    }
    progress.update(finished, reduced, refused);
  };
  try {
    each_index_watched(blocks.size(), threads_wanted, stop, kWakeUp, run_one, look);
  } catch (const std::exception& e) {
    throw BatchError(e.what());
  }
  return {reduced.load(), refused.load(), signal};
}

int run_results(const SeriesSource& source, const ResultsOptions& options,
                const std::atomic<int>& stop_signal) {
  const fs::path folder = made_parts_folder(options.out);
  std::error_code ec;
  const results::SeriesHeader header = source.header();
  const std::uint64_t run =
      run_hash({source.identity(), header.parfile, header.source_sha256, header.selection});
  const std::size_t spectra = source.size();

  // An old OUT.h5 would look complete beside an interrupted run's parts.
  if (!options.shard) fs::remove(options.out, ec);
  if (!options.resume && !options.shard) clear_folder(folder);
  const auto [kept, missing] = options.resume || options.shard
                                    ? results::kept_parts(folder, run, spectra, results::PartCheck::whole)
                                    : results::KeptParts{{}, {{0, spectra}}};
  const std::size_t block = options.shard ? results::kChunkSpectra : block_rows(spectra, options.threads);
  const auto blocks = options.shard ? blocks_of(missing, block, options.shard)
                                    : with_last_round_cut(blocks_of(missing, block, options.shard),
                                                          std::max(1u, options.threads), block);
  std::size_t kept_rows = 0;
  for (const auto& p : kept)
    if (!options.shard || (p.first / results::kChunkSpectra) % options.shard->count == options.shard->index)
      kept_rows += p.count;

  std::size_t todo = kept_rows;
  for (const auto& [a, b] : blocks) todo += b - a;
  Progress progress(todo, options.progress);
  // A whole series run afresh on several threads writes OUT.h5 beside its
  // last reductions.
  std::optional<results::EarlyGather> early;
  PartsTarget target{folder, run, header, spectra, {}};
  if (!options.shard && kept.empty() && options.threads >= 2 && spectra >= kEarlyGatherLeast) {
    early.emplace(spectra, header, options.out);
    target.last_for_rows = [&](const results::PartInfo& p, const results::PartSummary& s) { early->add(p, s); };
  }
  const BlocksDone d = run_blocks(source, blocks, target, options.threads, progress, kept_rows, stop_signal);
  progress.finish(kept_rows + d.reduced, d.reduced, d.refused);
  const std::size_t refused = d.refused;
  int signal = d.signal;
  if (signal == 0) signal = stop_signal.load();
  if (signal != 0) {
    say_stopped(signal, kept_rows + d.reduced, todo, folder.string() + "/");
    return kExitSignal + signal;
  }
  if (options.shard) return refused > 0 ? kExitRefused : kExitAllRan;
  try {
    const std::vector<results::PartInfo>& taken_up = kept;  // a lambda names no structured binding
    const auto made_here = [&](const fs::path& part) {
      return std::none_of(taken_up.begin(), taken_up.end(), [&](const results::PartInfo& k) { return k.path == part; });
    };
    return gather_parts(options.out, run, spectra, header, options.threads,
                        options.progress == ProgressStyle::quiet, made_here, early ? &*early : nullptr) > 0
               ? kExitRefused
               : kExitAllRan;
  } catch (const results::ResultsError& e) {
    throw BatchError(e.what());
  }
}

int merge_results(const fs::path& out, unsigned threads) {
  const fs::path folder = parts_folder(out);
  std::error_code ec;
  std::optional<results::PartHeader> head;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != results::kPartExtension) continue;
    try {
      head = results::read_part_header(e.path());
      break;
    } catch (const results::ResultsError&) {
    }
  }
  if (!head)
    throw BatchError("Error reading folder " + folder.string() +
                     ": it holds no part of a results file (run the shards first)");
  try {
    return gather_parts(out, head->run, head->spectra, head->header, threads, false,
                        [](const fs::path&) { return false; }, nullptr) > 0
               ? kExitRefused
               : kExitAllRan;
  } catch (const results::ResultsError& e) {
    throw BatchError(e.what());
  }
}

}  // namespace chiextract::batch
