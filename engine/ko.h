// The Konno–Ohmachi sum of one centre over a spectrum, built once per instruction set.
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

// Return Σ W_k a_k / Σ W_k over bins 1 to bins - 1, the same bits on every instruction set.
double ko_sum_sse2(const ko_angles_view& t, const ko_centre& z, const double* a, int bins);
double ko_sum_avx2(const ko_angles_view& t, const ko_centre& z, const double* a, int bins);
double ko_sum_avx512(const ko_angles_view& t, const ko_centre& z, const double* a, int bins);

// Write the windows of centre z into w[1] to w[bins - 1], as ko_sum takes them.
void ko_weights_sse2(const ko_angles_view& t, const ko_centre& z, int bins, double* w);
void ko_weights_avx2(const ko_angles_view& t, const ko_centre& z, int bins, double* w);
void ko_weights_avx512(const ko_angles_view& t, const ko_centre& z, int bins, double* w);

// Spectra whose products with one row of windows are summed together.
inline constexpr int ko_dot_width = 4;

// Write into totals[r] Σ w_k a[r][k] over bins 1 to bins - 1, r = 0 to ko_dot_width - 1, each in
// ko_sum's order: with ko_weights' windows, ko_sum's numerator bit for bit, on every instruction
// set.
void ko_dots_sse2(const double* w, const ko_centre& z, const double* const* a, int bins,
                  double* totals);
void ko_dots_avx2(const double* w, const ko_centre& z, const double* const* a, int bins,
                  double* totals);
void ko_dots_avx512(const double* w, const ko_centre& z, const double* const* a, int bins,
                    double* totals);

}  // namespace spectra::engine::detail
