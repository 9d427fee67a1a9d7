// The damped linear oscillator in its arithmetics, side by side: the single rule (RESP's: period
// and state in single), double (coefficients from quad precision, rounded once) and quad itself.
// Each has its circular frequency, its coefficient stage, the peak rule and the one-oscillator
// recurrence that the engine's vector kernels must match.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "response/modes.h"

namespace spectra::response {

// A GNU type: the extension marker keeps -Wpedantic quiet.
__extension__ typedef __float128 quad;

// Circular frequencies.

inline constexpr float omega_constant = 6.283185f;  // not 2 pi: one unit in the last place below
static_assert(std::bit_cast<std::uint32_t>(omega_constant) == 0x40C90FDA);

// The nearest double to 2 pi.
inline constexpr double two_pi = 6.283185307179586;

// Returns the circular frequency of `period`: the stored constant over it, rounded once to single.
constexpr float omega_of(float period) {
  return static_cast<float>(static_cast<double>(omega_constant) / static_cast<double>(period));
}

// Returns the circular frequency of `period` in double precision.
inline double omega_double(double period) { return two_pi / period; }

// Coefficients of one step, which depend on h, w and dt only.

// The single rule's: RESP's 23 quantities, each rounded to single.
struct single_coefficients {
  float w2, hw, wd, wdt, e, cwdt, swdt;
  float a11, a12, a21, a22;
  float ss, cc, s1, c1, s2, c2, s3, c3;
  float b11, b12, b21, b22;
};

// The step coefficients in quad precision, before any rounding.
struct quad_coefficients {
  quad a11, a12, a21, a22;
  quad b11, b12, b21, b22;
  quad twice_hw, w2;
};

// The step coefficients in double precision.
struct double_coefficients {
  double a11, a12, a21, a22;
  double b11, b12, b21, b22;
  double twice_hw, w2;
};

// Computes the 23 coefficient formulas in order, each in double from single operands, rounded to
// single on assignment.
single_coefficients compute_single_coefficients(float h, float w, float dt);

// Computes RESP's coefficient formulas in quad precision from the double inputs, without
// intermediate rounding.
quad_coefficients compute_quad_coefficients(double h, double w, double dt);

// Computes the double coefficients: the quad ones, each rounded once to double.
double_coefficients compute_double_coefficients(double h, double w, double dt);

// The peak rule.

// Replaces `peak` by |value| unless `peak` >= |value|.
inline void raise_peak(float& peak, float value) {
  // fabs clears the sign bit of a NaN too, so a peak is never negative.
  const float mag = std::fabs(value);
  // Written as !(peak >= mag) so that a NaN magnitude replaces the peak and any magnitude replaces
  // a NaN peak.
  if (!(peak >= mag)) peak = mag;
}

// Replaces `peak` by |value| unless `peak` >= |value|, the same rule in double.
inline void raise_peak(double& peak, double value) {
  const double mag = std::fabs(value);
  if (!(peak >= mag)) peak = mag;
}

// One-oscillator recurrences.

// Peak magnitudes of one oscillator.
template <class T>
struct peaks {
  T sa = 0, sv = 0, sd = 0;
};

// Returns the number of zero samples that `tail` seconds add at `dt`: the nearest whole number,
// 0 when the quotient is not a positive finite number.
int tail_samples(double tail, double dt);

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

}  // namespace spectra::response
