#pragma once
// The text routines of the rooms below that the batch's files are made and
// read with, by their plain names in namespace batch: numbers as text, CSV
// records, whole text files, a variant's word.
#include "io/csv.hpp"
#include "io/fields.hpp"
#include "io/input_files.hpp"
#include "io/output_files.hpp"
#include "results/results_file.hpp"

namespace chiextract::batch {

using detail::csv_record;
using detail::fixed_text;
using detail::general_text;
using detail::read_text_file;
using detail::shortest_text;
using detail::write_text;
using results::variant_word;

}  // namespace chiextract::batch
