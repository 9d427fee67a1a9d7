// The reading stage of spectra-batch: files read on any thread, then checked in list order, their
// records and pairs made ready for the sweep and what is wrong with them kept to be said.
#pragma once

#include <cstddef>

#include "batch/options.h"
#include "batch/pairs.h"
#include "batch/stages.h"
#include "records/file.h"

namespace spectra::batch {

// Returns the pairs the options name, as indices into the file list, and what went wrong finding
// them.
pairing resolve_pairs(const options& o);

// Reads file k of chunk c, taken, into `buffer`, and checks the files read so far in order.
void read_file(stages& s, chunk_work& c, std::size_t k, records::file_buffer& buffer);

// Reads files on a thread of its own: those of the chunk after the sweep's at most, so that
// memory follows the chunk.
void read_ahead(stages& s);

}  // namespace spectra::batch
