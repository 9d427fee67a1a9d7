// The run of spectra-batch: read the files, compute their spectra, write the CSV.
#pragma once

#include <string>
#include <vector>

#include "batch/options.h"

namespace spectra::batch {

// Computes and writes the spectra of every record of every file that `o` names; returns the exit
// status: 0 when all files were computed, 1 when some failed (each said on standard error).
int run(const options& o);

// Joins the parts that `o.files` names into `o.output`: one header, the parts in shard order.
// Parts of different runs, and missing parts, are named on standard error; returns 0 or 1.
int merge(const options& o);

// Returns the FNV-1a checksum of the input list, as 16 hex digits.
std::string input_checksum(const std::vector<std::string>& files);

// Returns the side file of a shard's part: the shard, the options, the inputs and their checksum.
std::string side_file_text(const options& o);

// Writes the side file beside the part at `csv_path`; returns what went wrong, or an empty text.
std::string write_side_file(const options& o, const std::string& csv_path);

}  // namespace spectra::batch
