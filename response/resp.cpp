// The single-oscillator response integrator under the arithmetic rule.
#include "response/resp.h"

#include <cmath>

#include "response/fp_guard.h"
#include "response/oscillator.h"

namespace spectra::response {
namespace {

// Widens one single operand; spelled out so that every promotion is visible.
constexpr double wide(float v) { return static_cast<double>(v); }

// Rounds one formula's double result to single.
constexpr float narrow(double v) { return static_cast<float>(v); }

}  // namespace

// The piecewise-exact recurrence of Nigam and Jennings (1969): with the ground acceleration linear
// between samples, eight coefficients carry displacement and velocity over one step exactly.
void RESP(float h, float w, float dt, int nn, const float* ddy, float* acc, float* vel, float* dis,
          int nd, float& sa, float& sv, float& sd) {
  const single_coefficients c = compute_single_coefficients(h, w, dt);
  const float a11 = c.a11, a12 = c.a12, a21 = c.a21, a22 = c.a22;
  const float b11 = c.b11, b12 = c.b12, b21 = c.b21, b22 = c.b22;
  const float hw = c.hw, w2 = c.w2;

  acc[0] = narrow((((2.0 * wide(h)) * wide(w)) * wide(ddy[0])) * wide(dt));
  vel[0] = narrow(-(wide(ddy[0]) * wide(dt)));
  dis[0] = 0.0f;
  float dx = vel[0];
  float x = 0.0f;
  sa = 0.0f;
  sv = 0.0f;
  sd = 0.0f;

  // A count above the capacity integrates what the arrays hold, never past them.
  const int last = nn < nd ? nn : nd;
  for (int m = 1; m < last; ++m) {
    const float dxf = dx;
    const float xf = x;
    const float ddym = ddy[m];
    const float ddyf = ddy[m - 1];
    x = narrow(((wide(a12) * wide(dxf) + wide(a11) * wide(xf)) + wide(b12) * wide(ddym)) +
               wide(b11) * wide(ddyf));
    dx = narrow(((wide(a22) * wide(dxf) + wide(a21) * wide(xf)) + wide(b22) * wide(ddym)) +
                wide(b21) * wide(ddyf));
    // The new, rounded x and dx: the state is single precision.
    const float ddx = narrow(-((2.0 * wide(hw)) * wide(dx)) - wide(w2) * wide(x));
    acc[m] = ddx;
    vel[m] = dx;
    dis[m] = x;
    raise_peak(sa, ddx);
    raise_peak(sv, dx);
    raise_peak(sd, x);
  }
}

}  // namespace spectra::response
