// Vector operations on four doubles with AVX2 and FMA, for the engine's step kernels; included
// once per kernel file, inside its namespace.

struct avx2_ops {
  using vd = __m256d;
  static constexpr int lanes = 4;
  static vd zero() { return _mm256_setzero_pd(); }
  static vd set1(double v) { return _mm256_set1_pd(v); }
  static vd load(const double* p) { return _mm256_load_pd(p); }
  static void store(double* p, vd a) { _mm256_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  static vd sub(vd a, vd b) { return _mm256_sub_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm256_mul_pd(a, b); }
  // a * b + c with one rounding; the kernels fuse only products that are exact in double.
  static vd fmadd(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
  static vd round_to_single(vd a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) {
    return _mm256_max_pd(peak, _mm256_andnot_pd(_mm256_set1_pd(-0.0), v));
  }
  static vd raise_fast(vd peak, vd v) { return raise(peak, v); }
  static void store_single(float* p, vd a) { _mm_storeu_ps(p, _mm256_cvtpd_ps(a)); }
  static vd load_single(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  // Return b where either is a NaN, as the instructions do.
  static vd max(vd a, vd b) { return _mm256_max_pd(a, b); }
  static vd min(vd a, vd b) { return _mm256_min_pd(a, b); }
  static vd abs(vd a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // Returns `then` where a > b, `otherwise` where not (a NaN included).
  static vd where_greater(vd a, vd b, vd then, vd otherwise) {
    return _mm256_blendv_pd(otherwise, then, _mm256_cmp_pd(a, b, _CMP_GT_OQ));
  }
  // Returns one bit per lane, set where a < b fails (a NaN included).
  static unsigned not_below(vd a, vd b) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_NLT_UQ)));
  }
};
