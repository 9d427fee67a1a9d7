// Reading the accelerogram table into the record table.
#pragma once

#include <span>

#include "io/name_read.h"

namespace spectra::driver {

struct table_result {
  int nn;    // number of complete rows read
  float dt;  // time(2) - time(1)
};

// Reads the table named by `infile` (header of 1 + n labels, rows of 1 + n values) into
// time and ddy, closes it and returns nn and dt. Failures end the run.
table_result read_table(std::span<const char, io::name_length> infile, int n);

}  // namespace spectra::driver
