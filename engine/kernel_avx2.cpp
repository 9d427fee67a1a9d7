// Step kernels of the engine for AVX2 with FMA, four oscillators per vector; built with -mavx2
// -mfma and only called when the processor has both.
#include <immintrin.h>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

struct avx2_ops {
  using vd = __m256d;
  static constexpr int lanes = 4;
  static vd zero() { return _mm256_setzero_pd(); }
  static vd set1(double v) { return _mm256_set1_pd(v); }
  static vd load(const double* p) { return _mm256_load_pd(p); }
  static void store(double* p, vd a) { _mm256_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  // a * b + c with one rounding; only the single arithmetic uses it, on exact products.
  static vd fmadd(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
  static vd round_to_single(vd a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) {
    return _mm256_max_pd(peak, _mm256_andnot_pd(_mm256_set1_pd(-0.0), v));
  }
  static vd raise_fast(vd peak, vd v) { return raise(peak, v); }
};

#include "engine/step-inl.h"

}  // namespace

void run_single_avx2(const block_job& job) { step_block<avx2_ops, 4, true>(job); }
void run_double_avx2(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<avx2_ops, 4, false, double>(job);
  } else {
    step_block<avx2_ops, 4, false, float>(job);
  }
}

}  // namespace spectra::engine::detail
