// The Konno–Ohmachi sum of one centre, included once per instruction set (inside an unnamed
// namespace): eight bins a step in a vector of eight doubles, which each instruction set splits
// into its own registers.

// Returns the window argument x and the numerator sin(x) of bin k at centre z.
inline void ko_argument(const ko_angles_view& t, const ko_centre& z, int k, double& x, double& s) {
  x = (t.hi[k] - z.hi) + (t.lo[k] - z.lo);
  s = t.s[k] * z.c - t.c[k] * z.s;
}

// Returns the window [sin(x)/x]^4 from x and s = sin(x); its series near 0, where s loses digits.
inline double ko_window(double x, double s) {
  double r;
  if (std::fabs(x) < ko_near) {
    const double x2 = x * x;
    r = 1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0)));
  } else {
    r = s / x;
  }
  r = r * r;
  return r * r;
}

constexpr int ko_lanes = 8;
typedef double ko_vec __attribute__((vector_size(ko_lanes * sizeof(double))));

// By reference: a vector wider than the instruction set passed by value changes the ABI.
inline void ko_load(ko_vec& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Bin k adds to sum k % 8 in increasing k, and the sums are added in order: the vector blocks and
// the scalar ones (the first, those near the centre, the last) round alike, and each operation of
// a lane is one IEEE operation (no contraction), so the result is the same on every instruction
// set.
double ko_sum(const ko_angles_view& t, const ko_centre& z, const double* a, int bins) {
  double num[ko_lanes] = {}, den[ko_lanes] = {};
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  const ko_vec hi_z = ko_vec{} + z.hi, lo_z = ko_vec{} + z.lo, s_z = ko_vec{} + z.s,
               c_z = ko_vec{} + z.c;
  ko_vec vnum = ko_vec{}, vden = ko_vec{};
  for (int blk = 0; blk < blocks; ++blk) {
    const int k0 = blk * ko_lanes;
    const bool scalar =
        blk == 0 || k0 + ko_lanes > bins || (k0 + ko_lanes > z.near_from && k0 < z.near_to);
    if (!scalar) {
      ko_vec hi, lo, sk, ck, ak;
      ko_load(hi, t.hi + k0);
      ko_load(lo, t.lo + k0);
      ko_load(sk, t.s + k0);
      ko_load(ck, t.c + k0);
      ko_load(ak, a + k0);
      const ko_vec x = (hi - hi_z) + (lo - lo_z);
      const ko_vec s = sk * c_z - ck * s_z;
      ko_vec r = s / x;
      r = r * r;
      const ko_vec w = r * r;
      vnum = vnum + w * ak;
      vden = vden + w;
      continue;
    }
    // The vector sums into the scalar ones first, so that each sum keeps its order.
    for (int j = 0; j < ko_lanes; ++j) {
      num[j] = num[j] + vnum[j];
      den[j] = den[j] + vden[j];
    }
    vnum = ko_vec{};
    vden = ko_vec{};
    for (int j = 0; j < ko_lanes; ++j) {
      const int k = k0 + j;
      if (k == 0 || k >= bins) continue;
      double x, s;
      ko_argument(t, z, k, x, s);
      const double w = ko_window(x, s);
      num[j] = num[j] + w * a[k];
      den[j] = den[j] + w;
    }
  }
  double total_num = 0.0, total_den = 0.0;
  for (int j = 0; j < ko_lanes; ++j) {
    total_num = total_num + (num[j] + vnum[j]);
    total_den = total_den + (den[j] + vden[j]);
  }
  return total_num / total_den;
}
