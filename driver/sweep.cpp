// The spectrum sweep, through the engine's legacy entry.
#include "driver/sweep.h"

#include "engine/engine.h"

namespace spectra::driver {

void sweep(tables& t, float h, float dt, int nn, int n) {
  const response::sweep_scratch scratch{t.ddy1, t.acc, t.vel, t.dis};
  engine::sweep_legacy(h, dt, nn, &t.ddy[0][0], n, t.period, &t.sa1[0][0], &t.sv1[0][0],
                       &t.sd1[0][0], scratch, 0);
}

}  // namespace spectra::driver
