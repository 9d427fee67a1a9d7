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

// The sums of one row of ko_dots2: the lanes' sums and, while a run of vector blocks lasts, the
// run's own.
struct ko_row_sums {
  double num[ko_dot_width][ko_lanes] = {};
  ko_vec run[ko_dot_width] = {};
  bool in_run = false;
};

// Adds the run's sums to the lanes' ones where ko_dots does: at the run's end.
inline void ko_end_run(ko_row_sums& r) {
  if (!r.in_run) return;
  for (int s = 0; s < ko_dot_width; ++s) {
    for (int j = 0; j < ko_lanes; ++j) r.num[s][j] = r.num[s][j] + r.run[s][j];
    r.run[s] = ko_vec{};
  }
  r.in_run = false;
}

// Adds block blk of row w to `r` as ko_dots does: bin by bin, or into the run.
inline void ko_row_block(ko_row_sums& r, const double* w, const ko_centre& z,
                         const double* const* a, int blk, int bins) {
  const int k0 = blk * ko_lanes;
  if (ko_scalar_block(z, blk, bins)) {
    ko_end_run(r);
    for (int s = 0; s < ko_dot_width; ++s) {
      for (int j = 0; j < ko_lanes; ++j) {
        const int k = k0 + j;
        if (k == 0 || k >= bins) continue;
        r.num[s][j] = r.num[s][j] + w[k] * a[s][k];
      }
    }
    return;
  }
  r.in_run = true;
  ko_vec wk;
  ko_load(wk, w + k0);
  for (int s = 0; s < ko_dot_width; ++s) {
    ko_vec as;
    ko_load(as, a[s] + k0);
    r.run[s] = r.run[s] + wk * as;
  }
}

// ko_dots of two rows w[0], w[1] (centres z[0], z[1]) over the same spectra, into totals[0 to
// 3] and totals[4 to 7]: each row's sums in ko_dots' order and grouping, bit for bit, while each
// block of the spectra is read once for both rows.
void ko_dots2(const double* const* w, const ko_centre* const* z, const double* const* a, int bins,
              double* totals) {
  static_assert(ko_dot_width == 4);
  ko_row_sums r[2];
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  for (int blk = 0; blk < blocks;) {
    if (ko_scalar_block(*z[0], blk, bins) || ko_scalar_block(*z[1], blk, bins)) {
      for (int i = 0; i < 2; ++i) ko_row_block(r[i], w[i], *z[i], a, blk, bins);
      ++blk;
      continue;
    }
    // Blocks of vectors in both rows: their runs go on (or start from 0) in registers.
    ko_vec p0 = r[0].run[0], p1 = r[0].run[1], p2 = r[0].run[2], p3 = r[0].run[3];
    ko_vec q0 = r[1].run[0], q1 = r[1].run[1], q2 = r[1].run[2], q3 = r[1].run[3];
    const double *w0 = w[0], *w1 = w[1], *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
    for (; blk < blocks && !ko_scalar_block(*z[0], blk, bins) && !ko_scalar_block(*z[1], blk, bins);
         ++blk) {
      const int k0 = blk * ko_lanes;
      ko_vec v0, v1, b0, b1, b2, b3;
      ko_load(v0, w0 + k0);
      ko_load(v1, w1 + k0);
      ko_load(b0, a0 + k0);
      ko_load(b1, a1 + k0);
      ko_load(b2, a2 + k0);
      ko_load(b3, a3 + k0);
      p0 = p0 + v0 * b0;
      p1 = p1 + v0 * b1;
      p2 = p2 + v0 * b2;
      p3 = p3 + v0 * b3;
      q0 = q0 + v1 * b0;
      q1 = q1 + v1 * b1;
      q2 = q2 + v1 * b2;
      q3 = q3 + v1 * b3;
    }
    r[0].run[0] = p0, r[0].run[1] = p1, r[0].run[2] = p2, r[0].run[3] = p3;
    r[1].run[0] = q0, r[1].run[1] = q1, r[1].run[2] = q2, r[1].run[3] = q3;
    r[0].in_run = r[1].in_run = true;
  }
  for (int i = 0; i < 2; ++i) {
    ko_end_run(r[i]);
    for (int s = 0; s < ko_dot_width; ++s) {
      double total = 0.0;
      for (int j = 0; j < ko_lanes; ++j) total = total + r[i].num[s][j];
      totals[i * ko_dot_width + s] = total;
    }
  }
}
