// Step kernel of the fast sweep for AVX-512 (F and DQ), eight periods per vector; built with
// -mavx512f -mavx512dq and only called when the processor and the operating system support them.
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
  // a * b + c with one rounding; the kernel only fuses products that are exact in double.
  static vd fmadd(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
  static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  static vd round_to_single(vd a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
  // Returns the larger of |peak| and |v| with the sign cleared, in one instruction (imm 0b1011:
  // larger magnitude, sign bit cleared). What it makes of a NaN does not matter: see the step loop.
  static vd raise(vd peak, vd v) { return _mm512_range_pd(peak, v, 0x0B); }
  static void store_single(float* p, vd a) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
};

#include "response/kernel-inl.h"

}  // namespace

void run_block_avx512(const block_job& job) { step_block<avx512_ops, 4>(job); }

}  // namespace spectra::response::detail
