// The spectrum sweep.
#include "driver/sweep.h"

#include "response/resp.h"

namespace spectra::driver {

void sweep(tables& t, float h, float dt, int nn, int n) {
  for (int j2 = 0; j2 < n; ++j2) {
    for (int i = 0; i < nn && i < capacity; ++i) t.ddy1[i] = t.ddy[j2][i];
    for (int j = nd1; j <= nd; ++j) {
      t.period[j - 1] = static_cast<float>(j) * 0.005F;
      float omega = 6.283185F / t.period[j - 1];
      float sa = 0, sv = 0, sd = 0;
      response::RESP(h, omega, dt, nn, t.ddy1, t.acc, t.vel, t.dis, capacity, sa, sv, sd);
      t.sa1[j2][j - 1] = sa;
      t.sv1[j2][j - 1] = sv;
      t.sd1[j2][j - 1] = sd;
    }
  }
}

}  // namespace spectra::driver
