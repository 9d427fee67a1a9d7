// Vector operations on two doubles with SSE2, for the engine's step kernels; included once per
// kernel file, inside its namespace.

struct sse2_ops {
  using vd = __m128d;
  static constexpr int lanes = 2;
  static vd zero() { return _mm_setzero_pd(); }
  static vd set1(double v) { return _mm_set1_pd(v); }
  static vd load(const double* p) { return _mm_load_pd(p); }
  static void store(double* p, vd a) { _mm_store_pd(p, a); }
  static vd add(vd a, vd b) { return _mm_add_pd(a, b); }
  static vd sub(vd a, vd b) { return _mm_sub_pd(a, b); }
  static vd mul(vd a, vd b) { return _mm_mul_pd(a, b); }
  // No fused instruction here: a separate multiply and add, equal for the exact products it gets.
  static vd fmadd(vd a, vd b, vd c) { return add(mul(a, b), c); }
  static vd round_to_single(vd a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
  // Returns `peak` unless |v| is larger or a NaN: RESP's peak rule.
  static vd raise(vd peak, vd v) { return _mm_max_pd(peak, _mm_andnot_pd(_mm_set1_pd(-0.0), v)); }
  static vd raise_fast(vd peak, vd v) { return raise(peak, v); }
  static void store_single(float* p, vd a) {
    alignas(16) float tmp[4];
    _mm_store_ps(tmp, _mm_cvtpd_ps(a));
    p[0] = tmp[0];
    p[1] = tmp[1];
  }
  static vd load_single(const float* p) { return _mm_set_pd(p[1], p[0]); }
  // Return b where either is a NaN, as the instructions do.
  static vd max(vd a, vd b) { return _mm_max_pd(a, b); }
  static vd min(vd a, vd b) { return _mm_min_pd(a, b); }
  static vd abs(vd a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  // Returns `then` where a > b, `otherwise` where not (a NaN included).
  static vd where_greater(vd a, vd b, vd then, vd otherwise) {
    const vd m = _mm_cmpgt_pd(a, b);
    return _mm_or_pd(_mm_and_pd(m, then), _mm_andnot_pd(m, otherwise));
  }
  // Returns one bit per lane, set where a < b fails (a NaN included).
  static unsigned not_below(vd a, vd b) {
    return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpnlt_pd(a, b)));
  }
};
