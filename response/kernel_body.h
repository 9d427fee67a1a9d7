// The step loop of the fast sweep, written once over a vector type; each kernel file includes it
// with its own operations, inside its own anonymous namespace.
//
// Why it matches RESP bit for bit: every product is of two singles (or 2 hw, a single times two),
// exact in double, and the sums run in RESP's order, so each lane performs RESP's own double
// operations; x and dx are rounded to single at the same points. Peaks are taken on the unrounded
// |ddx|: rounding is monotone, so rounding the peak once gives the same single. max(peak, mag)
// returns mag when either is a NaN, which is RESP's rule !(peak >= mag). A NaN peak may carry
// another payload than RESP's; the caller recomputes such a period with RESP itself.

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
        const vd xn =
            V::add(V::add(V::add(V::mul(V::load(t.a12 + k), dxf), V::mul(V::load(t.a11 + k), xf)),
                          V::mul(V::load(t.b12 + k), ddym)),
                   V::mul(V::load(t.b11 + k), ddyf));
        const vd dxn =
            V::add(V::add(V::add(V::mul(V::load(t.a22 + k), dxf), V::mul(V::load(t.a21 + k), xf)),
                          V::mul(V::load(t.b22 + k), ddym)),
                   V::mul(V::load(t.b21 + k), ddyf));
        // Round to single here: x and dx are single state, and ddx reads the rounded values.
        x[g] = V::round_to_single(xn);
        dx[g] = V::round_to_single(dxn);
        // |-(p) - q| equals |p + q|: rounding to nearest is symmetric.
        const vd ddx =
            V::add(V::mul(V::load(t.twice_hw + k), dx[g]), V::mul(V::load(t.w2 + k), x[g]));
        sa[g] = V::max(sa[g], V::abs(ddx));
        sv[g] = V::max(sv[g], V::abs(dx[g]));
        sd[g] = V::max(sd[g], V::abs(x[g]));
      }
      ddyf = ddym;
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const int at = base + g * lanes;
      V::store_single(job.sa + at, sa[g]);
      V::store_single(job.sv + at, sv[g]);
      V::store_single(job.sd + at, sd[g]);
    }
  }
}
