// The spectrum sweep: the three spectra of every record over the period grid.
#pragma once

#include <memory>
#include <optional>

#include "driver/tables.h"
#include "response/sweep.h"

namespace spectra::driver {

using response::first_period_index;
using response::last_period_index;

// Fills period(first_period_index..last_period_index) and sa1, sv1, sd1 for period indices
// first_period_index..last_period_index and records 1..n, on every processor the process may run
// on.
void sweep(tables& t, float h, float dt, int nn, int n);

// The sweep begun while the table is read, under the damping that the answers already waiting on
// standard input give: the records' first rows are integrated while the later ones are read.
// Only a guess of the damping and of the interval: `take` keeps its tables only if both are
// those of the run, and otherwise the caller sweeps as usual.
class early_sweep {
 public:
  // Starts nothing yet; `h` is the guessed damping, none for no early sweep (nor is there one on
  // a single processor).
  early_sweep(tables& t, std::optional<float> h, int n);
  ~early_sweep();
  early_sweep(const early_sweep&) = delete;
  early_sweep& operator=(const early_sweep&) = delete;

  // Takes the count of rows of the table stored so far: from two on, the interval is known and
  // the sweep starts on a thread of its own, then follows the rows.
  void rows(int stored);
  // The read has ended with nn rows: the sweep finishes them while the dialogue goes on.
  void read_done(int nn);
  // Waits for the sweep; returns whether the tables hold sweep(t, h, dt, nn, n)'s.
  bool take(float h, float dt, int nn);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

}  // namespace spectra::driver
