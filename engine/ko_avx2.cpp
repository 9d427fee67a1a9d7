// The Konno–Ohmachi sum for AVX2; built with -mavx2 and only called when the processor has it.
#include <cmath>
#include <cstring>

#include "engine/ko.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ko-inl.h"

}  // namespace

double ko_sum_avx2(const ko_angles_view& t, const ko_centre& z, const double* a, int bins) {
  return ko_sum(t, z, a, bins);
}

}  // namespace spectra::engine::detail
