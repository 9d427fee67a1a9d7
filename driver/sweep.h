// The spectrum sweep: the three spectra of every record over the period grid.
#pragma once

#include "driver/tables.h"

namespace spectra::driver {

inline constexpr int nd = 3000;       // last period index
inline constexpr int nd1 = nd / 300;  // first period index, 10

// Fills period(nd1..nd) and sa1, sv1, sd1 for period indices nd1..nd and records 1..n.
void sweep(tables& t, float h, float dt, int nn, int n);

}  // namespace spectra::driver
