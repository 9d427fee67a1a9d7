// The step loops of the engine's kernels, written once over a vector type; each kernel file
// includes this inside its own anonymous namespace with its own operations.
//
// Single arithmetic, bit for bit the scalar rule: every product is of two singles (or of 2 hw, a
// single times two) and so exact in double; the sums run in RESP's order, so fusing a product into
// the addition that follows rounds exactly as the separate multiply and add. x and dx are rounded
// to single where RESP stores them; the acceleration peak is taken before rounding, which is
// monotone. Double arithmetic: products of doubles are not exact, so nothing is fused and every
// path performs the scalar recurrence's own operations.
// Peaks need no NaN rule while the state is finite (a single product cannot overflow a double; in
// double a NaN acceleration from two infinite products is kept by max, as RESP's rule keeps it);
// a state that is not finite stays so and marks the lane with a NaN acceleration peak, and the
// caller recomputes that oscillator with the scalar recurrence.

// Steps the vector of oscillators from `k` on by one sample, ground accelerations gm now and gf
// before.
template <class V, bool single>
inline void advance(const coefficient_columns& c, int k, typename V::vd& x, typename V::vd& dx,
                    typename V::vd gm, typename V::vd gf) {
  using vd = typename V::vd;
  if constexpr (single) {
    // Exact products: fused or not, the same roundings as the single rule's statements.
    const vd xn =
        V::fmadd(V::load(c.b11 + k), gf,
                 V::fmadd(V::load(c.b12 + k), gm,
                          V::fmadd(V::load(c.a11 + k), x, V::mul(V::load(c.a12 + k), dx))));
    const vd dxn =
        V::fmadd(V::load(c.b21 + k), gf,
                 V::fmadd(V::load(c.b22 + k), gm,
                          V::fmadd(V::load(c.a21 + k), x, V::mul(V::load(c.a22 + k), dx))));
    // Round to single here: the state is single, and what follows reads the rounded values.
    x = V::round_to_single(xn);
    dx = V::round_to_single(dxn);
  } else {
    const vd xn =
        V::add(V::add(V::add(V::mul(V::load(c.a12 + k), dx), V::mul(V::load(c.a11 + k), x)),
                      V::mul(V::load(c.b12 + k), gm)),
               V::mul(V::load(c.b11 + k), gf));
    const vd dxn =
        V::add(V::add(V::add(V::mul(V::load(c.a22 + k), dx), V::mul(V::load(c.a21 + k), x)),
                      V::mul(V::load(c.b22 + k), gm)),
               V::mul(V::load(c.b21 + k), gf));
    x = xn;
    dx = dxn;
  }
}

// Steps G vectors of oscillators from oscillator `base` of the block over the whole record, or over
// the job's part of it.
template <class V, int G, bool single, class S>
void step_pass(const block_job& job, int base) {
  using vd = typename V::vd;
  constexpr int lanes = V::lanes;
  const coefficient_columns& c = job.c;
  const S* ddy;
  if constexpr (sizeof(S) == sizeof(double)) {
    ddy = job.ddy_double;
  } else {
    ddy = job.ddy;
  }
  const int nn = job.nn;
  const int samples = nn + job.tail;
  // The kept state: rows of x, dx, sa, sv and sd (0 to 4) of the block's oscillators, all singles:
  // the acceleration peak is kept rounded, which its rounding at the end makes no different, as
  // rounding is monotone.
  const auto kept = [&](int row, int at) { return job.state + row * block_periods + at; };
  const bool resume = single && job.state != nullptr && job.first > 1;
  {
    vd x[G], dx[G], sa[G], sv[G], sd[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const int at = base + g * lanes;
      x[g] = resume ? V::load_single(kept(0, at)) : V::zero();
      dx[g] = resume ? V::load_single(kept(1, at)) : V::set1(job.dx1);
      sa[g] = resume ? V::load_single(kept(2, at)) : V::zero();
      sv[g] = resume ? V::load_single(kept(3, at)) : V::zero();
      sd[g] = resume ? V::load_single(kept(4, at)) : V::zero();
    }
    const int first = single && job.state != nullptr ? job.first : 1;
    vd ddyf = V::set1(static_cast<double>(ddy[first - 1]));
    for (int m = first; m < samples; ++m) {
      const vd ddym = V::set1(m < nn ? static_cast<double>(ddy[m]) : 0.0);
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        const int k = base + g * lanes;
        advance<V, single>(c, k, x[g], dx[g], ddym, ddyf);
        if constexpr (single) {
          // |-(p) - q| equals |p + q|: rounding to nearest is symmetric.
          const vd ddx = V::fmadd(V::load(c.twice_hw + k), dx[g], V::mul(V::load(c.w2 + k), x[g]));
          sa[g] = V::raise_fast(sa[g], ddx);
        } else {
          // |-(p) - q| equals |p + q|: rounding to nearest is symmetric.
          const vd ddx =
              V::add(V::mul(V::load(c.twice_hw + k), dx[g]), V::mul(V::load(c.w2 + k), x[g]));
          sa[g] = V::raise(sa[g], ddx);
        }
        sv[g] = V::raise_fast(sv[g], dx[g]);
        sd[g] = V::raise_fast(sd[g], x[g]);
      }
      ddyf = ddym;
    }
    if (single && job.state != nullptr) {
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        const int at = base + g * lanes;
        V::store_single(kept(0, at), x[g]);
        V::store_single(kept(1, at), dx[g]);
        V::store_single(kept(2, at), sa[g]);
        V::store_single(kept(3, at), sv[g]);
        V::store_single(kept(4, at), sd[g]);
      }
      if (!job.last) return;
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const int at = base + g * lanes;
      // 0 for a finite state, NaN otherwise: such an oscillator goes back to the scalar loop.
      const vd unusual = V::add(V::mul(x[g], V::zero()), V::mul(dx[g], V::zero()));
      vd a = V::add(sa[g], unusual);
      if constexpr (single) a = V::round_to_single(a);
      V::store(job.sa + at, a);
      V::store(job.sv + at, sv[g]);
      V::store(job.sd + at, sd[g]);
    }
  }
}

// Steps the last `vectors` vectors (fewer than G) of the job's lanes, from vector `base` on, in
// one pass.
template <class V, int G, bool single, class S>
void step_rest(const block_job& job, int base, int vectors) {
  if constexpr (G > 1) {
    if (vectors == G - 1) {
      step_pass<V, G - 1, single, S>(job, base);
    } else {
      step_rest<V, G - 1, single, S>(job, base, vectors);
    }
  }
}

// Steps the job's lanes in passes of G vectors, and the vectors left over in one narrower pass.
template <class V, int G, bool single, class S = float>
void step_block(const block_job& job) {
  static_assert(block_periods % V::lanes == 0, "a block is a whole number of vectors");
  const int vectors = (std::min(job.lanes, block_periods) + V::lanes - 1) / V::lanes;
  int v = 0;
  for (; v + G <= vectors; v += G) step_pass<V, G, single, S>(job, v * V::lanes);
  step_rest<V, G, single, S>(job, v * V::lanes, vectors - v);
}

// Steps the block in double arithmetic, under the samples in double where the job has them.
template <class V, int G>
void step_block_double(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<V, G, false, double>(job);
  } else {
    step_block<V, G, false, float>(job);
  }
}
