// The Konno–Ohmachi sum for AVX-512 F; built with -mavx512f and only called when the processor and
// the operating system support it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ko.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ko-inl.h"

}  // namespace

double ko_sum_avx512(const ko_angles_view& t, const ko_centre& z, const double* a, int bins) {
  return ko_sum(t, z, a, bins);
}

void ko_weights_avx512(const ko_angles_view& t, const ko_centre& z, int bins, double* w) {
  ko_weights(t, z, bins, w);
}

void ko_dots_avx512(const double* w, const ko_centre& z, const double* const* a, int bins,
                    double* totals) {
  ko_dots(w, z, a, bins, totals);
}

}  // namespace spectra::engine::detail
