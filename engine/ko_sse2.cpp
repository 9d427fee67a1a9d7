// The Konno–Ohmachi sum for SSE2, the baseline of x86-64.
#include <cmath>
#include <cstring>

#include "engine/ko.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ko-inl.h"

}  // namespace

double ko_sum_sse2(const ko_angles_view& t, const ko_centre& z, const double* a, int bins) {
  return ko_sum(t, z, a, bins);
}

}  // namespace spectra::engine::detail
