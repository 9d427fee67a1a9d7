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

// Returns the first block from blk (below the count of blocks) that ko_scalar_block sums bin by
// bin, or the count of blocks: the end of a run of vector blocks found without testing each.
inline int ko_next_scalar_block(const ko_centre& z, int blk, int bins) {
  if (blk == 0) return 0;
  // The last block when the bins end inside it.
  const int last = bins / ko_lanes;
  // Blocks near the centre: k0 + 8 > near_from and k0 < near_to.
  const int near_first = std::max(z.near_from, 0) / ko_lanes;
  const int near_end = (std::max(z.near_to, 0) + ko_lanes - 1) / ko_lanes;
  if (near_first < near_end && blk < near_end) return std::min(last, std::max(blk, near_first));
  return last;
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

// The sums of one row of windows over ko_dot_width spectra: the lanes' sums and, while a run of
// vector blocks lasts, the run's own.
struct ko_row_sums {
  double num[ko_dot_width][ko_lanes] = {};
  ko_vec run[ko_dot_width] = {};
  bool in_run = false;
};

// Adds the run's sums to the lanes' ones where ko_sum adds its vector sums: at the run's end.
inline void ko_end_run(ko_row_sums& r) {
  if (!r.in_run) return;
  for (int s = 0; s < ko_dot_width; ++s) {
    for (int j = 0; j < ko_lanes; ++j) r.num[s][j] = r.num[s][j] + r.run[s][j];
    r.run[s] = ko_vec{};
  }
  r.in_run = false;
}

// Adds block blk of row w to `r`: bin by bin into the lanes' sums, or into the run.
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

// Goes on with the runs of R rows over blocks [from, to), vector blocks in every row: R x
// ko_dot_width sums in registers, each block of the spectra loaded once for all rows.
template <int R>
inline void ko_run_blocks(ko_row_sums* r, const double* const* w, const double* const* a, int from,
                          int to) {
  ko_vec acc[R][ko_dot_width];
#pragma GCC unroll 4
  for (int i = 0; i < R; ++i) {
#pragma GCC unroll 4
    for (int s = 0; s < ko_dot_width; ++s) acc[i][s] = r[i].run[s];
  }
  const double *a0 = a[0], *a1 = a[1], *a2 = a[2], *a3 = a[3];
  for (int blk = from; blk < to; ++blk) {
    const int k0 = blk * ko_lanes;
    ko_vec b0, b1, b2, b3;
    ko_load(b0, a0 + k0);
    ko_load(b1, a1 + k0);
    ko_load(b2, a2 + k0);
    ko_load(b3, a3 + k0);
#pragma GCC unroll 4
    for (int i = 0; i < R; ++i) {
      ko_vec v;
      ko_load(v, w[i] + k0);
      acc[i][0] = acc[i][0] + v * b0;
      acc[i][1] = acc[i][1] + v * b1;
      acc[i][2] = acc[i][2] + v * b2;
      acc[i][3] = acc[i][3] + v * b3;
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < R; ++i) {
#pragma GCC unroll 4
    for (int s = 0; s < ko_dot_width; ++s) r[i].run[s] = acc[i][s];
    r[i].in_run = true;
  }
}

// Writes into totals[i * ko_dot_width + s] Σ w[i]_k a[s][k] over bins 1 to bins - 1, for R rows of
// windows w[i] (centres z[i]) and ko_dot_width spectra a[s], each added in ko_sum's order and
// grouping: with the windows of ko_weights, ko_sum's numerator, and with every a[s][k] = 1 its
// denominator (w · 1 is w), bit for bit. Bin k adds to lane k % 8; a run of vector blocks sums
// into registers of its own, added to the lanes' sums where ko_sum adds its vector sums (at the
// next block summed bin by bin, or at the end; a sum of zero left out changes no total, which
// starts from +0). Where every row's block is a vector one, the rows go on together, so that each
// block of the spectra is read once for all of them; the sums are independent chains, which the
// processor overlaps.
template <int R>
void ko_dots_of(const double* const* w, const ko_centre* const* z, const double* const* a, int bins,
                double* totals) {
  static_assert(ko_dot_width == 4);
  ko_row_sums r[R];
  const int blocks = (bins + ko_lanes - 1) / ko_lanes;
  for (int blk = 0; blk < blocks;) {
    int end = blocks;
    for (int i = 0; i < R; ++i) end = std::min(end, ko_next_scalar_block(*z[i], blk, bins));
    if (end == blk) {
      for (int i = 0; i < R; ++i) ko_row_block(r[i], w[i], *z[i], a, blk, bins);
      ++blk;
      continue;
    }
    ko_run_blocks<R>(r, w, a, blk, end);
    blk = end;
  }
  for (int i = 0; i < R; ++i) {
    ko_end_run(r[i]);
    for (int s = 0; s < ko_dot_width; ++s) {
      double total = 0.0;
      for (int j = 0; j < ko_lanes; ++j) total = total + r[i].num[s][j];
      totals[i * ko_dot_width + s] = total;
    }
  }
}

// ko_dots_of of `now` rows, 1 to R.
template <int R>
inline void ko_dots_upto(int now, const double* const* w, const ko_centre* const* z,
                         const double* const* a, int bins, double* totals) {
  if constexpr (R > 1) {
    if (now < R) return ko_dots_upto<R - 1>(now, w, z, a, bins, totals);
  }
  ko_dots_of<R>(w, z, a, bins, totals);
}

// ko_dots_of of `rows` rows, Widest at a time: wider would need more registers than the
// instruction set has (Widest x ko_dot_width sums of eight doubles, and the loads).
template <int Widest>
void ko_dots(const double* const* w, const ko_centre* const* z, int rows, const double* const* a,
             int bins, double* totals) {
  static_assert(Widest >= 1 && Widest <= ko_dot_rows);
  while (rows > 0) {
    const int now = std::min(rows, Widest);
    ko_dots_upto<Widest>(now, w, z, a, bins, totals);
    w += now;
    z += now;
    totals += now * ko_dot_width;
    rows -= now;
  }
}
