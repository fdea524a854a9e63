#pragma once
// What every spectrum of a series is prepared and reduced with, settled on
// its first spectrum that prepares: E0 held as asked, the calibration on a
// reference foil (its edge put on the foil's tabulated edge, or on the
// first spectrum's), the PARFILE, and the one energy grid of the XANES.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chiextract/chiextract.hpp"
#include "chiextract/prep.hpp"
#include "results/results_file.hpp"
#include "series/xanes_grid.hpp"

namespace chiextract::batch {

// What the command line asks of a series.
struct SeriesAsk {
  chiextract::PrepOptions options;
  std::optional<chiextract::Parameters> parfile;  // none: the one prep chooses for the first spectrum
  std::optional<std::array<std::string, 2>> ref;  // --ref A B
  std::optional<double> ref_e0;                   // --ref-e0 EV
  chiextract::SeriesE0 e0 = chiextract::SeriesE0::own;
};

struct SeriesSetup {
  chiextract::PrepOptions options;
  std::optional<chiextract::RefCalibration> calibration;
  chiextract::Parameters parameters;
  XanesGrid grid;
  std::size_t first = 0;  // the row it was settled on
  // That row as it prepared then, so that it is not prepared again (none
  // when no row prepared).
  std::shared_ptr<const chiextract::Prepared> settled;
};

// Spectrum `row` of the series prepared with these options and calibration
// (null: none); throws Refusal when it cannot be.
using PrepareRow = std::function<chiextract::Prepared(std::size_t row, const chiextract::PrepOptions&,
                                                      const chiextract::RefCalibration*)>;

// The setup of a series of `rows` spectra, settled on the first that
// prepares (its name `name_of(row)` in the records). None when no row of
// them prepares; `first_refusal` then holds why the first did not.
std::optional<SeriesSetup> settle_on_first(const SeriesAsk& ask, std::size_t rows, const PrepareRow& prepare,
                                           const std::function<std::string(std::size_t)>& name_of,
                                           std::string& first_refusal);

// The setup of a series of `rows` spectra none of which prepares, so that
// each is a refused row of its results file with its own refusal (counted
// by reason at the end): the options as asked, the PARFILE given or none,
// `first` = rows. None with --ref: the calibration has no foil to be
// settled on, and the series is refused.
std::optional<SeriesSetup> setup_of_none(const SeriesAsk& ask, std::size_t rows);

// "every spectrum runs with the PARFILE chosen for the first: ..." (or for
// spectrum N, the first that prepares), for a series given no PARFILE.
std::string chosen_parfile_note(const SeriesSetup& setup);

// What a part of the series' results must have been made with to be taken
// up by --resume: the options, calibration and PARFILE settled, as JSON.
std::string setup_identity(const SeriesSetup& setup);

// What a followed series is asked, as JSON, for --resume before its setup
// is settled: every option that changes a row, the PARFILE given, how E0
// is held and the foil.
std::string ask_identity(const SeriesAsk& ask);

// A prepared spectrum's shift and XANES on the series' grid, into its row.
void add_calibration_and_xanes(const chiextract::Prepared& p, const XanesGrid& grid, results::SpectrumResult& row);

}  // namespace chiextract::batch
