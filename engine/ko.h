// The data of the Konno–Ohmachi sum of one centre over a spectrum, which each instruction set's
// kernel file builds (engine/ko-inl.h).
#pragma once

namespace spectra::engine::detail {

// The window's angles θ_k = b log10 k as hi + lo with their sines and cosines, k from 0.
struct ko_angles_view {
  const double *hi, *lo, *s, *c;
};

// The centre u of one smoothed frequency: its angle as hi + lo, its sine and cosine, and the bins
// [near_from, near_to) whose window argument may be below ko_near in magnitude.
struct ko_centre {
  double hi, lo, s, c;
  int near_from, near_to;
};

// Below this |x| the sine of a difference of angles loses digits: sin(x)/x comes from its series.
inline constexpr double ko_near = 0.05;

// Spectra whose products with one row of windows are summed together.
inline constexpr int ko_dot_width = 4;

// Rows of windows that one call of a kernel set's ko_dots takes at most.
inline constexpr int ko_dot_rows = 4;

}  // namespace spectra::engine::detail
