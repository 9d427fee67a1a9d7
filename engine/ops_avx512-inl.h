// Vector operations on eight doubles with AVX-512 F and DQ, for the engine's step kernels;
// included once per kernel file, inside its namespace.

struct avx512_ops {
  using vd = __m512d;
  static constexpr int lanes = 8;
  static vd zero() { return _mm512_setzero_pd(); }
  static vd set1(double v) { return _mm512_set1_pd(v); }
  static vd load(const double* p) { return _mm512_load_pd(p); }
  static void store(double* p, vd a) { _mm512_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  static vd sub(vd a, vd b) { return _mm512_sub_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm512_mul_pd(a, b); }
  // a * b + c with one rounding; the kernels fuse only products that are exact in double.
  static vd fmadd(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
  static vd round_to_single(vd a) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) { return _mm512_max_pd(peak, _mm512_abs_pd(v)); }
  // Returns the larger of |peak| and |v| in one instruction (imm 0b1011: larger magnitude, sign
  // cleared); only where a NaN sends the period back to the scalar loop anyway.
  static vd raise_fast(vd peak, vd v) { return _mm512_range_pd(peak, v, 0x0B); }
  static void store_single(float* p, vd a) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(a)); }
  static vd load_single(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  // Return b where either is a NaN, as the instructions do.
  static vd max(vd a, vd b) { return _mm512_max_pd(a, b); }
  static vd min(vd a, vd b) { return _mm512_min_pd(a, b); }
  static vd abs(vd a) { return _mm512_abs_pd(a); }
  // Returns `then` where a > b, `otherwise` where not (a NaN included).
  static vd where_greater(vd a, vd b, vd then, vd otherwise) {
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_GT_OQ), otherwise, then);
  }
  // Returns one bit per lane, set where a < b fails (a NaN included).
  static unsigned not_below(vd a, vd b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
};
