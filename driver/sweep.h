// The spectrum sweep: the three spectra of every record over the period grid.
#pragma once

#include "driver/tables.h"
#include "response/sweep.h"

namespace spectra::driver {

using response::first_period_index;
using response::last_period_index;

// Fills period(first_period_index..last_period_index) and sa1, sv1, sd1 for period indices
// first_period_index..last_period_index and records 1..n, on every processor the process may run
// on.
void sweep(tables& t, float h, float dt, int nn, int n);

}  // namespace spectra::driver
