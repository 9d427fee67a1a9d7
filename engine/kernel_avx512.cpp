// Step kernels of the engine for AVX-512 (F and DQ), eight oscillators per vector; built with
// -mavx512f -mavx512dq and only called when the processor and the operating system support them.
// GCC 12.2 warns on the intrinsics' own _mm512_undefined_* placeholders (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

struct avx512_ops {
  using vd = __m512d;
  static constexpr int lanes = 8;
  static vd zero() { return _mm512_setzero_pd(); }
  static vd set1(double v) { return _mm512_set1_pd(v); }
  static vd load(const double* p) { return _mm512_load_pd(p); }
  static void store(double* p, vd a) { _mm512_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  // a * b + c with one rounding; only the single arithmetic uses it, on exact products.
  static vd fmadd(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
  static vd round_to_single(vd a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) { return _mm512_max_pd(peak, _mm512_abs_pd(v)); }
  // Returns the larger of |peak| and |v| in one instruction (imm 0b1011: larger magnitude, sign
  // cleared); only for values whose NaNs send the lane back to the scalar loop anyway.
  static vd raise_fast(vd peak, vd v) { return _mm512_range_pd(peak, v, 0x0B); }
};

#include "engine/step-inl.h"

}  // namespace

void run_single_avx512(const block_job& job) { step_block<avx512_ops, 4, true>(job); }
void run_double_avx512(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<avx512_ops, 4, false, double>(job);
  } else {
    step_block<avx512_ops, 4, false, float>(job);
  }
}

}  // namespace spectra::engine::detail
