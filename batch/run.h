// The run of spectra-batch: read the files, compute their spectra, write the CSV.
#pragma once

#include "batch/options.h"

namespace spectra::batch {

// Computes and writes the spectra of every record of every file that `o` names; returns the exit
// status: 0 when all files were computed, 1 when some failed (each said on standard error).
int run(const options& o);

}  // namespace spectra::batch
