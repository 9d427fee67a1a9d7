// The step loop of the fast sweep, written once over a vector type; each kernel file includes it
// with its own operations, inside its own anonymous namespace.
//
// Why it matches RESP bit for bit: every product is of two singles (or of 2 hw, a single times
// two) and so exact in double; the sums run in RESP's order, so each lane performs RESP's own
// double operations, whether a product stands alone or is fused into the addition that follows.
// x and dx are rounded to single where RESP stores them. The acceleration peak is taken before
// rounding: rounding is monotone, so rounding the peak once gives the same single.
// Peaks need no NaN rule here: once x or dx is an infinity or a NaN it stays so (a product with
// it is one, and so is any sum with it), and only then can a magnitude be a NaN. So while the
// state is finite each peak is the largest magnitude met, as in RESP; a period whose state ends
// up not finite gets a NaN acceleration peak, and the caller recomputes it with RESP itself.

template <class V, int G>
void step_block(const block_job& job) {
  using vd = typename V::vd;
  constexpr int lanes = V::lanes;
  constexpr int per_pass = lanes * G;
  static_assert(block_periods % per_pass == 0, "a block is a whole number of passes");
  const coefficient_table& t = *job.table;
  const float* const ddy = job.ddy;

  for (int base = 0; base < block_periods; base += per_pass) {
    const int k0 = job.first + base;
    vd x[G], dx[G], sa[G], sv[G], sd[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      x[g] = V::zero();
      dx[g] = V::set1(job.dx1);
      sa[g] = V::zero();
      sv[g] = V::zero();
      sd[g] = V::zero();
    }
    vd ddyf = V::set1(static_cast<double>(ddy[0]));
    for (int m = 1; m < job.nn; ++m) {
      const vd ddym = V::set1(static_cast<double>(ddy[m]));
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        const int k = k0 + g * lanes;
        const vd xf = x[g];
        const vd dxf = dx[g];
        // RESP's sums in RESP's order; each product is exact, so fusing it into the addition
        // that follows rounds exactly as the separate multiply and add would.
        const vd xn =
            V::fmadd(V::load(t.b11 + k), ddyf,
                     V::fmadd(V::load(t.b12 + k), ddym,
                              V::fmadd(V::load(t.a11 + k), xf, V::mul(V::load(t.a12 + k), dxf))));
        const vd dxn =
            V::fmadd(V::load(t.b21 + k), ddyf,
                     V::fmadd(V::load(t.b22 + k), ddym,
                              V::fmadd(V::load(t.a21 + k), xf, V::mul(V::load(t.a22 + k), dxf))));
        // Round to single here: x and dx are single state, and ddx reads the rounded values.
        x[g] = V::round_to_single(xn);
        dx[g] = V::round_to_single(dxn);
        // |-(p) - q| equals |p + q|: rounding to nearest is symmetric.
        const vd ddx = V::fmadd(V::load(t.twice_hw + k), dx[g], V::mul(V::load(t.w2 + k), x[g]));
        sa[g] = V::raise_fast(sa[g], ddx);
        sv[g] = V::raise_fast(sv[g], dx[g]);
        sd[g] = V::raise_fast(sd[g], x[g]);
      }
      ddyf = ddym;
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const int at = base + g * lanes;
      // 0 for a finite state, NaN otherwise: such a period goes back to RESP.
      const vd unusual = V::add(V::mul(x[g], V::zero()), V::mul(dx[g], V::zero()));
      V::store_single(job.sa + at, V::add(sa[g], unusual));
      V::store_single(job.sv + at, sv[g]);
      V::store_single(job.sd + at, sd[g]);
    }
  }
}
