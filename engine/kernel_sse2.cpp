// Step kernels of the engine for the x86-64 baseline: SSE2, two oscillators per vector.
#include <emmintrin.h>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

struct sse2_ops {
  using vd = __m128d;
  static constexpr int lanes = 2;
  static vd zero() { return _mm_setzero_pd(); }
  static vd set1(double v) { return _mm_set1_pd(v); }
  static vd load(const double* p) { return _mm_load_pd(p); }
  static void store(double* p, vd a) { _mm_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm_mul_pd(a, b); }
  // No fused instruction here: a separate multiply and add, equal for the exact products it gets.
  static vd fmadd(vd a, vd b, vd c) { return add(mul(a, b), c); }
  static vd round_to_single(vd a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) { return _mm_max_pd(peak, _mm_andnot_pd(_mm_set1_pd(-0.0), v)); }
  static vd raise_fast(vd peak, vd v) { return raise(peak, v); }
};

#include "engine/step-inl.h"

}  // namespace

void run_single_sse2(const block_job& job) { step_block<sse2_ops, 4, true>(job); }
void run_double_sse2(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<sse2_ops, 4, false, double>(job);
  } else {
    step_block<sse2_ops, 4, false, float>(job);
  }
}

}  // namespace spectra::engine::detail
