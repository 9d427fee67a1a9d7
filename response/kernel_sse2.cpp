// Step kernel of the fast sweep for the x86-64 baseline: SSE2, two periods per vector.
#include <emmintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

struct sse2_ops {
  using vd = __m128d;
  static constexpr int lanes = 2;
  static vd zero() { return _mm_setzero_pd(); }
  static vd set1(double v) { return _mm_set1_pd(v); }
  static vd load(const double* p) { return _mm_load_pd(p); }
  static vd add(vd a, vd b) { return _mm_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm_mul_pd(a, b); }
  static vd fmadd(vd a, vd b, vd c) { return add(mul(a, b), c); }
  static vd round_to_single(vd a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
  // Returns the larger of `peak` and |v|.
  static vd raise(vd peak, vd v) { return _mm_max_pd(peak, _mm_andnot_pd(_mm_set1_pd(-0.0), v)); }
  static void store_single(float* p, vd a) {
    alignas(16) float tmp[4];
    _mm_store_ps(tmp, _mm_cvtpd_ps(a));
    p[0] = tmp[0];
    p[1] = tmp[1];
  }
};

#include "response/kernel-inl.h"

}  // namespace

void run_block_sse2(const block_job& job) { step_block<sse2_ops, 4>(job); }

}  // namespace spectra::response::detail
