// The spectrum table file: header before the sweep, data lines and close after it.
#pragma once

#include <span>

#include "driver/tables.h"
#include "io/answer_read.h"

namespace spectra::driver {

// Sets the column labels, opens the file named by `otfile` on slot 11 and writes the header.
void open_spectrum_file(std::span<const char, io::name_length> otfile, int n);

// Writes one data line per period index first_period_index to last_period_index and closes the
// file.
void write_spectrum_rows(const tables& t, int n, int first_period_index, int last_period_index);

}  // namespace spectra::driver
