// The fixed arrays of the run: the record table, the spectrum tables and the working arrays.
#pragma once

#include "response/sweep.h"

namespace spectra::driver {

using response::capacity;                // samples per record, and period indices
inline constexpr int record_slots = 50;  // record columns of the tables; records 1 to 21 are used

// Column-major like the tables they hold: column j2 is record j2, cell i of it is sample or
// period index i. Indices are 1-based in the maths and shifted by one here.
struct tables {
  float time[capacity];
  float ddy[record_slots][capacity];
  float ddy1[capacity];
  float acc[capacity];
  float vel[capacity];
  float dis[capacity];
  float period[capacity];
  float sa1[record_slots][capacity];
  float sv1[record_slots][capacity];
  float sd1[record_slots][capacity];
};

// Returns the run's tables: static storage, all zeros at the start of the run.
tables& data();

}  // namespace spectra::driver
