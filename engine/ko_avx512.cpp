// The Konno–Ohmachi sum for AVX-512 F; built with -mavx512f and only called when the processor and
// the operating system support it.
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

}  // namespace spectra::engine::detail
