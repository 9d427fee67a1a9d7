// Scalar oscillators of the engine: the coefficients of both arithmetics and the one-oscillator
// recurrences the vector kernels must match, used for histories and for states that leave the
// finite range.
#pragma once

#include <cmath>

#include "engine/engine.h"
#include "response/resp_detail.h"

namespace spectra::engine::detail {

// A GNU type: the extension marker keeps -Wpedantic quiet.
__extension__ typedef __float128 quad;

// The nearest double to 2 pi.
inline constexpr double two_pi = 6.283185307179586;

// Step coefficients of one oscillator in double precision.
struct double_coefficients {
  double a11, a12, a21, a22;
  double b11, b12, b21, b22;
  double twice_hw, w2;
};

// The same coefficients in quad precision, before any rounding.
struct quad_coefficients {
  quad a11, a12, a21, a22;
  quad b11, b12, b21, b22;
  quad twice_hw, w2;
};

// Computes RESP's coefficient formulas in quad precision from the double inputs, without
// intermediate rounding.
quad_coefficients compute_quad_coefficients(double h, double w, double dt);

// Computes the double coefficients: the quad ones, each rounded once to double.
double_coefficients compute_double_coefficients(double h, double w, double dt);

// Returns the number of zero samples that `tail` seconds add at `dt`: the nearest whole number,
// 0 when the quotient is not a positive finite number.
int tail_samples(double tail, double dt);

// Returns the circular frequency of `period` in double precision.
inline double omega_double(double period) { return two_pi / period; }

// Peak magnitudes of one oscillator.
template <class T>
struct peaks {
  T sa = 0, sv = 0, sd = 0;
};

// Integrates one oscillator under the single rule over `nn` samples and `tail` zeros, statement
// for statement as RESP; writes the histories (elements 0 to nn + tail - 1) when `acc` is not
// null. nn = 0 gives zero peaks and reads nothing.
peaks<float> integrate_single(float h, float w, float dt, const float* ddy, int nn, int tail,
                              start initial, float* acc, float* vel, float* dis);

// Integrates one oscillator in double precision with coefficients `c`, as integrate_single does.
peaks<double> integrate_double(const double_coefficients& c, double dt, const float* ddy, int nn,
                               int tail, start initial, double* acc, double* vel, double* dis);

// Integrates one oscillator in double precision under samples given in double.
peaks<double> integrate_double(const double_coefficients& c, double dt, const double* ddy, int nn,
                               int tail, start initial, double* acc, double* vel, double* dis);

// Replaces `peak` by |value| unless `peak` >= |value|, RESP's rule in double.
inline void raise_peak(double& peak, double value) {
  // fabs clears the sign bit of a NaN too, so a peak is never negative.
  const double mag = std::fabs(value);
  if (!(peak >= mag)) peak = mag;
}

}  // namespace spectra::engine::detail
