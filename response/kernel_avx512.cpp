// Step kernel of the fast sweep for AVX-512, eight periods per vector; built with -mavx512f and
// only called when the processor and the operating system support it.
// GCC 12.2 warns on the intrinsics' own _mm512_undefined_* placeholders (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

struct avx512_ops {
  using vd = __m512d;
  static constexpr int lanes = 8;
  static vd zero() { return _mm512_setzero_pd(); }
  static vd set1(double v) { return _mm512_set1_pd(v); }
  static vd load(const double* p) { return _mm512_load_pd(p); }
  static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  static vd round_to_single(vd a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
  static vd abs(vd a) { return _mm512_abs_pd(a); }
  // Operand order matters: the second operand is returned when either is a NaN.
  static vd max(vd peak, vd mag) { return _mm512_max_pd(peak, mag); }
  static void store_single(float* p, vd a) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
};

#include "response/kernel_body.h"

}  // namespace

void run_block_avx512(const block_job& job) { step_block<avx512_ops, 4>(job); }

}  // namespace spectra::response::detail
