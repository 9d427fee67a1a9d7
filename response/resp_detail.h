// Stages of RESP shared by the tests and the fast sweep: the coefficient stage and the peak rule.
#pragma once

#include <cmath>

namespace spectra::response::detail {

// The quantities of one call that depend on h, w and dt only.
struct coefficients {
  float w2, hw, wd, wdt, e, cwdt, swdt;
  float a11, a12, a21, a22;
  float ss, cc, s1, c1, s2, c2, s3, c3;
  float b11, b12, b21, b22;
};

// Computes the 23 coefficient formulas in order, each in double from single operands, rounded to
// single on assignment.
coefficients compute_coefficients(float h, float w, float dt);

// Replaces `peak` by |value| unless `peak` >= |value|.
inline void raise_peak(float& peak, float value) {
  // fabs clears the sign bit of a NaN too, so a peak is never negative.
  const float mag = std::fabs(value);
  // Written as !(peak >= mag) so that a NaN magnitude replaces the peak and any magnitude replaces
  // a NaN peak.
  if (!(peak >= mag)) peak = mag;
}

}  // namespace spectra::response::detail
