// Step kernel of the fast sweep for AVX2, four periods per vector; built with -mavx2 and only
// called when the processor has it.
#include <immintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

struct avx2_ops {
  using vd = __m256d;
  static constexpr int lanes = 4;
  static vd zero() { return _mm256_setzero_pd(); }
  static vd set1(double v) { return _mm256_set1_pd(v); }
  static vd load(const double* p) { return _mm256_load_pd(p); }
  static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  static vd round_to_single(vd a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
  static vd abs(vd a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // Operand order matters: the second operand is returned when either is a NaN.
  static vd max(vd peak, vd mag) { return _mm256_max_pd(peak, mag); }
  static void store_single(float* p, vd a) { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
};

#include "response/kernel_body.h"

}  // namespace

void run_block_avx2(const block_job& job) { step_block<avx2_ops, 4>(job); }

}  // namespace spectra::response::detail
