// The spectrum sweep's plain loop over RESP.
#include "response/sweep.h"

#include <cstddef>

#include "response/fp_guard.h"
#include "response/resp.h"

namespace spectra::response {
namespace {

// Computes the offset in size_t, so (j2 - 1) * capacity cannot overflow int for many records; cell
// (10, 2) is 1 * 33000 + 9 = 33009.
std::size_t cell(int j, int j2) {
  return static_cast<std::size_t>(j2 - 1) * capacity + static_cast<std::size_t>(j - 1);
}

// Record j2 begins (j2 - 1) * capacity floats into ddy.
const float* record(const float* ddy, int j2) {
  return ddy + static_cast<std::size_t>(j2 - 1) * capacity;
}

}  // namespace

void sweep_reference(float h, float dt, int nn, const float* ddy, int nrec, float* period,
                     float* sa1, float* sv1, float* sd1, const sweep_scratch& scratch) {
  for (int j2 = 1; j2 <= nrec; ++j2) {
    // Never copy past the working array, whatever nn says.
    const int copy = nn < capacity ? nn : capacity;
    const float* const column = record(ddy, j2);
    for (int i = 0; i < copy; ++i) scratch.ddy1[i] = column[i];
    for (int j = first_period_index; j <= last_period_index; ++j) {
      // The period column is written again for each record, with the same values each time.
      period[j - 1] = period_of(j);
      const float omega = omega_of(period[j - 1]);
      float sa = 0.0f, sv = 0.0f, sd = 0.0f;
      // RESP gets nn, not copy, with capacity as its nd, so a longer record integrates only the
      // first capacity samples copied above.
      RESP(h, omega, dt, nn, scratch.ddy1, scratch.acc, scratch.vel, scratch.dis, capacity, sa, sv,
           sd);
      sa1[cell(j, j2)] = sa;
      sv1[cell(j, j2)] = sv;
      sd1[cell(j, j2)] = sd;
    }
  }
}

}  // namespace spectra::response
