// The oscillator's arithmetics: coefficient stages and one-oscillator recurrences.
#include "response/oscillator.h"

#include <quadmath.h>

#include <cmath>

#include "response/fp_guard.h"

namespace spectra::response {
namespace {

// Widens one single operand; spelled out so that every promotion is visible.
constexpr double wide(float v) { return static_cast<double>(v); }

// Rounds one formula's double result to single.
constexpr float narrow(double v) { return static_cast<float>(v); }

// Every double is exactly representable in quad, so this widening never rounds.
constexpr quad q(double v) { return static_cast<quad>(v); }

}  // namespace

// Each formula is evaluated in double from single operands and rounded to single, and later
// formulas read those rounded values. Reordering the statements or merging two of them into one
// expression would change the bits that RESP produces.
single_coefficients compute_single_coefficients(float h, float w, float dt) {
  single_coefficients c{};
  // One statement per formula: each result is rounded to single before the next one reads it.
  c.w2 = narrow(wide(w) * wide(w));
  c.hw = narrow(wide(h) * wide(w));
  // For |h| > 1 the root is of a negative number, so r is NaN and every coefficient that reads wd
  // becomes NaN too.
  const float r = narrow(std::sqrt(1.0 - wide(h) * wide(h)));
  c.wd = narrow(wide(r) * wide(w));
  c.wdt = narrow(wide(c.wd) * wide(dt));
  // e is the decay of the free vibration over one step, exp(-h w dt).
  c.e = narrow(std::exp(-(wide(c.hw) * wide(dt))));
  c.cwdt = narrow(std::cos(wide(c.wdt)));
  c.swdt = narrow(std::sin(wide(c.wdt)));
  c.a11 = narrow(((wide(c.hw) * wide(c.swdt)) / wide(c.wd) + wide(c.cwdt)) * wide(c.e));
  c.a12 = narrow((wide(c.e) * wide(c.swdt)) / wide(c.wd));
  c.a21 = narrow(-(((wide(c.e) * wide(c.w2)) * wide(c.swdt)) / wide(c.wd)));
  c.a22 = narrow((wide(c.cwdt) - (wide(c.hw) * wide(c.swdt)) / wide(c.wd)) * wide(c.e));
  c.ss = narrow(-(wide(c.hw) * wide(c.swdt)) - wide(c.wd) * wide(c.cwdt));
  c.cc = narrow(-(wide(c.hw) * wide(c.cwdt)) + wide(c.wd) * wide(c.swdt));
  // s1 to c3 are the intermediate terms of the forcing, which is linear between samples. The b
  // coefficients below divide them by wdt.
  c.s1 = narrow((wide(c.e) * wide(c.ss) + wide(c.wd)) / wide(c.w2));
  c.c1 = narrow((wide(c.e) * wide(c.cc) + wide(c.hw)) / wide(c.w2));
  c.s2 = narrow(
      (((wide(c.e) * wide(dt)) * wide(c.ss) + wide(c.hw) * wide(c.s1)) + wide(c.wd) * wide(c.c1)) /
      wide(c.w2));
  c.c2 = narrow(
      (((wide(c.e) * wide(dt)) * wide(c.cc) + wide(c.hw) * wide(c.c1)) - wide(c.wd) * wide(c.s1)) /
      wide(c.w2));
  c.s3 = narrow(wide(dt) * wide(c.s1) - wide(c.s2));
  c.c3 = narrow(wide(dt) * wide(c.c1) - wide(c.c2));
  c.b11 = narrow(-(wide(c.s2) / wide(c.wdt)));
  c.b12 = narrow(-(wide(c.s3) / wide(c.wdt)));
  c.b21 = narrow((wide(c.hw) * wide(c.s2) - wide(c.wd) * wide(c.c2)) / wide(c.wdt));
  c.b22 = narrow((wide(c.hw) * wide(c.s3) - wide(c.wd) * wide(c.c3)) / wide(c.wdt));
  return c;
}

// Nothing is rounded between stages here; the only rounding comes afterwards, when a caller
// narrows the result.
quad_coefficients compute_quad_coefficients(double h, double w, double dt) {
  // RESP's formulas in RESP's grouping; quad keeps about 20 digits where the forcing terms cancel
  // at small omega dt, and libquadmath gives the same bits on every processor.
  const quad qh = q(h), qw = q(w), qdt = q(dt);
  const quad w2 = qw * qw;
  const quad hw = qh * qw;
  const quad wd = sqrtq(q(1.0) - qh * qh) * qw;
  const quad wdt = wd * qdt;
  const quad e = expq(-(hw * qdt));
  const quad cwdt = cosq(wdt);
  const quad swdt = sinq(wdt);
  quad_coefficients c{};
  c.a11 = ((hw * swdt) / wd + cwdt) * e;
  c.a12 = (e * swdt) / wd;
  c.a21 = -(((e * w2) * swdt) / wd);
  c.a22 = (cwdt - (hw * swdt) / wd) * e;
  const quad ss = -(hw * swdt) - wd * cwdt;
  const quad cc = -(hw * cwdt) + wd * swdt;
  const quad s1 = (e * ss + wd) / w2;
  const quad c1 = (e * cc + hw) / w2;
  const quad s2 = (((e * qdt) * ss + hw * s1) + wd * c1) / w2;
  const quad c2 = (((e * qdt) * cc + hw * c1) - wd * s1) / w2;
  const quad s3 = qdt * s1 - s2;
  const quad c3 = qdt * c1 - c2;
  c.b11 = -(s2 / wdt);
  c.b12 = -(s3 / wdt);
  c.b21 = (hw * s2 - wd * c2) / wdt;
  c.b22 = (hw * s3 - wd * c3) / wdt;
  // Doubling is exact in quad, so twice_hw rounds to double exactly as 2 hw would.
  c.twice_hw = q(2.0) * hw;
  c.w2 = w2;
  return c;
}

double_coefficients compute_double_coefficients(double h, double w, double dt) {
  const quad_coefficients c = compute_quad_coefficients(h, w, dt);
  auto d = [](quad v) { return static_cast<double>(v); };
  // The braces fill the fields in declaration order, a11 through w2, so this list must follow that
  // order.
  return {d(c.a11), d(c.a12), d(c.a21), d(c.a22),      d(c.b11),
          d(c.b12), d(c.b21), d(c.b22), d(c.twice_hw), d(c.w2)};
}

namespace {

// Returns sample m of the record followed by its zeros.
template <class T, class S>
T sample(const S* ddy, int nn, int m) {
  // Any index at or past nn reads zero, so the tail integrates free vibration and never reads
  // beyond the record.
  return m < nn ? static_cast<T>(ddy[m]) : T(0);
}

// Both double overloads share this body. S is the sample type, and each sample is widened to
// double before it is used.
template <class S>
peaks<double> integrate(const double_coefficients& c, double dt, const S* ddy, int nn, int tail,
                        start initial, double* acc, double* vel, double* dis) {
  peaks<double> p;
  // With no samples, ddy[0] is never read and the peaks stay zero.
  if (nn < 1) return p;
  double dx = 0.0;
  double x = 0.0;
  // A legacy start sets the relative velocity to -a(1) dt with zero displacement. A rest start
  // leaves both at zero.
  if (initial == start::legacy) dx = -(static_cast<double>(ddy[0]) * dt);
  if (acc != nullptr) {
    // The initial state is written to the histories but never fed to the peaks. Only steps m >= 1
    // can raise them.
    acc[0] = -(c.twice_hw * dx) - c.w2 * x;
    vel[0] = dx;
    dis[0] = x;
  }
  // Elements 0 to nn + tail - 1 of each history are written.
  const int samples = nn + tail;
  for (int m = 1; m < samples; ++m) {
    const double dxf = dx;
    const double xf = x;
    const double ddym = sample<double>(ddy, nn, m);
    const double ddyf = sample<double>(ddy, nn, m - 1);
    // The grouping matches RESP's: the products are added in the same order as in the single rule.
    x = ((c.a12 * dxf + c.a11 * xf) + c.b12 * ddym) + c.b11 * ddyf;
    dx = ((c.a22 * dxf + c.a21 * xf) + c.b22 * ddym) + c.b21 * ddyf;
    // The acceleration is computed from the new x and dx, so acc[m] belongs to the same step as
    // vel[m] and dis[m].
    const double ddx = -(c.twice_hw * dx) - c.w2 * x;
    if (acc != nullptr) {
      acc[m] = ddx;
      vel[m] = dx;
      dis[m] = x;
    }
    raise_peak(p.sa, ddx);
    raise_peak(p.sv, dx);
    raise_peak(p.sd, x);
  }
  return p;
}

}  // namespace

// Example: tail 2.0 and dt 0.01 give 200 samples. A tail of 0.005 at dt 0.01 gives 0.5, which the
// default round-to-nearest-even mode turns into 0.
int tail_samples(double tail, double dt) {
  const double n = std::nearbyint(tail / dt);
  // Written as !(n > 0) so that a NaN count adds nothing.
  if (!(n > 0)) return 0;
  // Any quotient of 1e9 or more, infinity included, is capped at 1000000000, which keeps the
  // conversion to int defined.
  return n < 1e9 ? static_cast<int>(n) : 1000000000;
}

// The recurrence is RESP's, with four additions: trailing zero samples, a choice of start,
// optional histories, and the nn < 1 guard.
peaks<float> integrate_single(float h, float w, float dt, const float* ddy, int nn, int tail,
                              start initial, float* acc, float* vel, float* dis) {
  peaks<float> p;
  if (nn < 1) return p;
  const single_coefficients c = compute_single_coefficients(h, w, dt);
  const float a11 = c.a11, a12 = c.a12, a21 = c.a21, a22 = c.a22;
  const float b11 = c.b11, b12 = c.b12, b21 = c.b21, b22 = c.b22;
  const float hw = c.hw, w2 = c.w2;

  float dx = 0.0f;
  float x = 0.0f;
  float acc0 = 0.0f;
  if (initial == start::legacy) {
    // acc0 is formed exactly as RESP forms acc[0]: the product of singles in double, rounded once
    // to single.
    acc0 = narrow((((2.0 * wide(h)) * wide(w)) * wide(ddy[0])) * wide(dt));
    dx = narrow(-(wide(ddy[0]) * wide(dt)));
  }
  if (acc != nullptr) {
    acc[0] = acc0;
    vel[0] = dx;
    dis[0] = x;
  }
  const int samples = nn + tail;
  for (int m = 1; m < samples; ++m) {
    const float dxf = dx;
    const float xf = x;
    const float ddym = sample<float>(ddy, nn, m);
    const float ddyf = sample<float>(ddy, nn, m - 1);
    x = narrow(((wide(a12) * wide(dxf) + wide(a11) * wide(xf)) + wide(b12) * wide(ddym)) +
               wide(b11) * wide(ddyf));
    dx = narrow(((wide(a22) * wide(dxf) + wide(a21) * wide(xf)) + wide(b22) * wide(ddym)) +
                wide(b21) * wide(ddyf));
    // The acceleration reads the x and dx that were just rounded to single, as RESP does.
    const float ddx = narrow(-((2.0 * wide(hw)) * wide(dx)) - wide(w2) * wide(x));
    if (acc != nullptr) {
      acc[m] = ddx;
      vel[m] = dx;
      dis[m] = x;
    }
    raise_peak(p.sa, ddx);
    raise_peak(p.sv, dx);
    raise_peak(p.sd, x);
  }
  return p;
}

// The record is given in single precision and widened sample by sample.
peaks<double> integrate_double(const double_coefficients& c, double dt, const float* ddy, int nn,
                               int tail, start initial, double* acc, double* vel, double* dis) {
  return integrate(c, dt, ddy, nn, tail, initial, acc, vel, dis);
}

// The record is given in double precision and used as it is.
peaks<double> integrate_double(const double_coefficients& c, double dt, const double* ddy, int nn,
                               int tail, start initial, double* acc, double* vel, double* dis) {
  return integrate(c, dt, ddy, nn, tail, initial, acc, vel, dis);
}

}  // namespace spectra::response
