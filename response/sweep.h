// The spectrum sweep's frame (the period grid, the table layout) and its plain loop over RESP, the
// reference that the engine's vectorised sweep matches bit for bit.
#pragma once

#include <bit>
#include <cstdint>

#include "response/oscillator.h"

namespace spectra::response {

inline constexpr int first_period_index = 10;   // first period index of the grid
inline constexpr int last_period_index = 3000;  // last period index of the grid
inline constexpr int capacity = 33000;        // samples per record, period indices per table column
inline constexpr float period_step = 0.005f;  // seconds per period index
static_assert(std::bit_cast<std::uint32_t>(period_step) == 0x3BA3D70A);

// Returns the period of index j: j times the stored step, rounded once to single.
constexpr float period_of(int j) {
  return static_cast<float>(static_cast<double>(static_cast<float>(j)) *
                            static_cast<double>(period_step));
}

// Working arrays of capacity 33000 each; the sweep overwrites them and nothing reads them after.
struct sweep_scratch {
  float* ddy1;
  float* acc;
  float* vel;
  float* dis;
};

// Layout of the tables, column-major as the arrays of the run: sample i of record j2 is
// ddy[(j2 - 1) * capacity + i - 1]; cell (j, j2) of sa1, sv1 and sd1 is at
// (j2 - 1) * capacity + j - 1; period j is period[j - 1]. The sweeps write
// period(first_period_index..last_period_index) and the cells
// (first_period_index..last_period_index, 1..nrec) of sa1, sv1 and sd1, and nothing else of them.

// Computes the tables by calling RESP for every record (outer) and period index (inner), each
// record first copied into scratch.ddy1.
void sweep_reference(float h, float dt, int nn, const float* ddy, int nrec, float* period,
                     float* sa1, float* sv1, float* sd1, const sweep_scratch& scratch);

}  // namespace spectra::response
