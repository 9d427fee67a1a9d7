// Step kernel of the fast sweep for AVX2 with FMA, four periods per vector; built with -mavx2
// -mfma and only called when the processor has both.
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
  // a * b + c with one rounding; the kernel only fuses products that are exact in double.
  static vd fmadd(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
  static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  static vd round_to_single(vd a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
  // Returns the larger of `peak` and |v|.
  static vd raise(vd peak, vd v) {
    return _mm256_max_pd(peak, _mm256_andnot_pd(_mm256_set1_pd(-0.0), v));
  }
  static void store_single(float* p, vd a) { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
};

#include "response/kernel-inl.h"

}  // namespace

void run_block_avx2(const block_job& job) { step_block<avx2_ops, 4>(job); }

}  // namespace spectra::response::detail
