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

// Says whether block `blk` of eight bins is summed bin by bin: the first (bin 0 is left out), the
// last when the bins end inside it, and those near the centre.
inline bool ko_scalar_block(const ko_centre& z, int blk, int bins) {
  const int k0 = blk * ko_lanes;
  return blk == 0 || k0 + ko_lanes > bins || (k0 + ko_lanes > z.near_from && k0 < z.near_to);
}

// Writes into `w` the windows of the eight bins of a vector block from k0, which lies away from
// the centre.
inline void ko_block_window(const ko_angles_view& t, const ko_centre& z, int k0, ko_vec& w) {
  const ko_vec hi_z = ko_vec{} + z.hi, lo_z = ko_vec{} + z.lo, s_z = ko_vec{} + z.s,
               c_z = ko_vec{} + z.c;
  ko_vec hi, lo, sk, ck;
  ko_load(hi, t.hi + k0);
  ko_load(lo, t.lo + k0);
  ko_load(sk, t.s + k0);
  ko_load(ck, t.c + k0);
  const ko_vec x = (hi - hi_z) + (lo - lo_z);
  const ko_vec s = sk * c_z - ck * s_z;
  ko_vec r = s / x;
  r = r * r;
  w = r * r;
}

// Bin k adds to sum k % 8 in increasing k, and the sums are added in order: the vector blocks and
// the scalar ones (the first, those near the centre, the last) round alike, and each operation of
// a lane is one IEEE operation (no contraction), so the result is the same on every instruction
// set.
double ko_sum(const ko_angles_view& t, const ko_centre& z, const double* a, int bins) {
  double num[ko_lanes] = {}, den[ko_lanes] = {};
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  ko_vec vnum = ko_vec{}, vden = ko_vec{};
  for (int blk = 0; blk < blocks; ++blk) {
    const int k0 = blk * ko_lanes;
    if (!ko_scalar_block(z, blk, bins)) {
      ko_vec ak;
      ko_load(ak, a + k0);
      ko_vec w;
      ko_block_window(t, z, k0, w);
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

// Writes into w[k] the window of bin k at centre z, k = 1 to bins - 1, each by the formula that
// ko_sum takes for it: the same bits.
void ko_weights(const ko_angles_view& t, const ko_centre& z, int bins, double* w) {
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  for (int blk = 0; blk < blocks; ++blk) {
    const int k0 = blk * ko_lanes;
    if (!ko_scalar_block(z, blk, bins)) {
      ko_vec v;
      ko_block_window(t, z, k0, v);
      std::memcpy(w + k0, &v, sizeof v);
      continue;
    }
    for (int k = std::max(k0, 1); k < k0 + ko_lanes && k < bins; ++k) {
      double x, s;
      ko_argument(t, z, k, x, s);
      w[k] = ko_window(x, s);
    }
  }
}

// Writes into totals[r] Σ w_k a[r][k] over bins 1 to bins - 1 for each of ko_dot_width spectra,
// each added in ko_sum's order and grouping: with the windows of ko_weights, ko_sum's numerator,
// and with every a[r][k] = 1 its denominator (w · 1 is w), bit for bit. A run of vector blocks
// sums into registers of its own, added to the lanes' sums where ko_sum adds its vector sums (at
// the next block summed bin by bin, or at the end; a sum of zero left out changes no total, which
// starts from +0). The spectra's sums are independent chains, which the processor overlaps.
void ko_dots(const double* w, const ko_centre& z, const double* const* a, int bins,
             double* totals) {
  static_assert(ko_dot_width == 4);
  double num[ko_dot_width][ko_lanes] = {};
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  for (int blk = 0; blk < blocks;) {
    if (ko_scalar_block(z, blk, bins)) {
      const int k0 = blk * ko_lanes;
      for (int r = 0; r < ko_dot_width; ++r) {
        for (int j = 0; j < ko_lanes; ++j) {
          const int k = k0 + j;
          if (k == 0 || k >= bins) continue;
          num[r][j] = num[r][j] + w[k] * a[r][k];
        }
      }
      ++blk;
      continue;
    }
    ko_vec s0 = ko_vec{}, s1 = ko_vec{}, s2 = ko_vec{}, s3 = ko_vec{};
    for (; blk < blocks && !ko_scalar_block(z, blk, bins); ++blk) {
      const int k0 = blk * ko_lanes;
      ko_vec wk, a0, a1, a2, a3;
      ko_load(wk, w + k0);
      ko_load(a0, a[0] + k0);
      ko_load(a1, a[1] + k0);
      ko_load(a2, a[2] + k0);
      ko_load(a3, a[3] + k0);
      s0 = s0 + wk * a0;
      s1 = s1 + wk * a1;
      s2 = s2 + wk * a2;
      s3 = s3 + wk * a3;
    }
    for (int j = 0; j < ko_lanes; ++j) {
      num[0][j] = num[0][j] + s0[j];
      num[1][j] = num[1][j] + s1[j];
      num[2][j] = num[2][j] + s2[j];
      num[3][j] = num[3][j] + s3[j];
    }
  }
  for (int r = 0; r < ko_dot_width; ++r) {
    double total = 0.0;
    for (int j = 0; j < ko_lanes; ++j) total = total + num[r][j];
    totals[r] = total;
  }
}
