// A run split into shards: the files each shard takes, the part it writes with its side file, and
// the merge that joins the parts.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "batch/options.h"

namespace spectra::batch {

// The files and units of the list that this run takes: all, or the K-th of N contiguous blocks
// of files, whole units each (a unit belongs to the block where its first file falls).
struct shard_range {
  std::size_t first_unit, last_unit, first_file, last_file;
};

// Returns the range of the list that the run of `o` takes, of the units `all` of the whole list.
shard_range shard_of(const options& o, const std::vector<std::pair<std::size_t, std::size_t>>& all);

// Returns the output's path: the part's name in --output-dir, or --output.
std::string part_path(const options& o);

// Returns the FNV-1a checksum of the input list, as 16 hex digits.
std::string input_checksum(const std::vector<std::string>& files);

// Returns the side file of a shard's part: the shard, the options, the inputs and their checksum.
std::string side_file_text(const options& o);

// Returns the path of the side file of the part at `csv_path`.
std::string side_file_path(const std::string& csv_path);

// Writes the side file beside the part at `csv_path`; returns what went wrong, or an empty text.
std::string write_side_file(const options& o, const std::string& csv_path);

// What a side file says, each field checked alone.
struct side {
  long long shard = 0, shards = 0, inputs = 0;
  std::string checksum, options;
};

// Reads side file `path` of text `text` into `s`; returns what is wrong, or an empty text.
std::string read_side(const std::string& path, const std::string& text, side& s);

// Joins the parts that `o.files` names into `o.output`: one header, the parts in shard order.
// Parts of different runs, and missing parts, are named on standard error; returns 0 or 1.
int merge(const options& o);

}  // namespace spectra::batch
