// The two passes of the RotD kernels, written once over a vector type; each kernel file includes
// this after step-inl.h inside its own anonymous namespace with its own operations. A step is
// step-inl.h's advance for both components of the pair, so the same displacements as the
// one-oscillator recurrences.

// The state of both components of G vectors of lanes.
template <class V, int G>
struct pair_state {
  using vd = typename V::vd;
  vd x[G], dx[G], y[G], dy[G];

  // Sets the state before the first sample.
  void start(const pair_job& job) {
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      x[g] = V::zero();
      dx[g] = V::set1(job.dx1x);
      y[g] = V::zero();
      dy[g] = V::set1(job.dx1y);
    }
  }

  // Keeps the state at the start of tile `tile` for the second pass.
  void keep(const pair_job& job, int tile, int base) const {
    double* const at = job.state + 4 * tile * pair_lanes + base;
    for (int g = 0; g < G; ++g) {
      V::store(at + g * V::lanes, x[g]);
      V::store(at + pair_lanes + g * V::lanes, dx[g]);
      V::store(at + 2 * pair_lanes + g * V::lanes, y[g]);
      V::store(at + 3 * pair_lanes + g * V::lanes, dy[g]);
    }
  }

  // Takes the state that the first pass kept at the start of tile `tile`.
  void resume(const pair_job& job, int tile, int base) {
    const double* const state = job.state + 4 * tile * pair_lanes;
    for (int g = 0; g < G; ++g) {
      const int k = base + g * V::lanes;
      x[g] = V::load(state + k);
      dx[g] = V::load(state + pair_lanes + k);
      y[g] = V::load(state + 2 * pair_lanes + k);
      dy[g] = V::load(state + 3 * pair_lanes + k);
    }
  }

  // Steps vector g by one sample, ground accelerations (gxm, gym) now and (gxf, gyf) before.
  template <bool single>
  void advance_pair(const coefficient_columns& c, int base, int g, vd gxm, vd gxf, vd gym, vd gyf) {
    const int k = base + g * V::lanes;
    advance<V, single>(c, k, x[g], dx[g], gxm, gxf);
    advance<V, single>(c, k, y[g], dy[g], gym, gyf);
  }
};

// Returns the ground acceleration of sample m of a record of nn samples followed by zeros.
inline double ground_at(const double* g, int nn, int m) { return m < nn ? g[m] : 0.0; }

// The far points of the first pass: f, the farthest point so far, and w, the farthest from the
// line through f: the frame of the trajectory, whose own directions only can find the width of a
// thin one (along fixed directions every extreme lies near its tips). Along the diagonals of that
// frame scaled to the trajectory, p reaches |(p·f)·|w × f| ± (p·g)·|f|²|, g = (−fy, fx). The
// points held are measured again as the frame moves. Then the extremes along the fixed
// directions.
template <class V, int G>
struct far_points {
  using vd = typename V::vd;
  static constexpr int farthest = 0, widest = 1, plus = 2, minus = 3, fixed = 4;
  vd reach[pair_far_points - fixed][G], x[pair_far_points][G], y[pair_far_points][G], r2[G];

  far_points() {
    for (int g = 0; g < G; ++g) {
      r2[g] = V::zero();
      for (int d = 0; d < pair_far_points - fixed; ++d) reach[d][g] = V::zero();
      for (int d = 0; d < pair_far_points; ++d) x[d][g] = y[d][g] = V::zero();
    }
  }

  // Measures point (px, py) of vector g against the points held.
  void take(int g, vd px, vd py) {
    // A NaN never wins: such a lane keeps every point in the second pass anyway.
    const vd p2 = V::add(V::mul(px, px), V::mul(py, py));
    x[farthest][g] = V::where_greater(p2, r2[g], px, x[farthest][g]);
    y[farthest][g] = V::where_greater(p2, r2[g], py, y[farthest][g]);
    r2[g] = V::where_greater(p2, r2[g], p2, r2[g]);
    const vd fx = x[farthest][g], fy = y[farthest][g];
    const auto across = [&](vd qx, vd qy) {
      return V::abs(V::sub(V::mul(qx, fy), V::mul(qy, fx)));
    };
    const vd off = across(px, py);
    const vd held = across(x[widest][g], y[widest][g]);
    x[widest][g] = V::where_greater(off, held, px, x[widest][g]);
    y[widest][g] = V::where_greater(off, held, py, y[widest][g]);
    const vd width = V::where_greater(off, held, off, held);
    const auto diagonal = [&](vd qx, vd qy, bool up) {
      const vd t1 = V::mul(V::add(V::mul(qx, fx), V::mul(qy, fy)), width);
      const vd t2 = V::mul(V::sub(V::mul(qy, fx), V::mul(qx, fy)), r2[g]);
      return V::abs(up ? V::add(t1, t2) : V::sub(t1, t2));
    };
    for (int d = plus; d <= minus; ++d) {
      const vd r = diagonal(px, py, d == plus);
      const vd h = diagonal(x[d][g], y[d][g], d == plus);
      x[d][g] = V::where_greater(r, h, px, x[d][g]);
      y[d][g] = V::where_greater(r, h, py, y[d][g]);
    }
    const vd along[pair_far_points - fixed] = {V::abs(px), V::abs(py), V::abs(V::add(px, py)),
                                               V::abs(V::sub(px, py))};
    for (int d = 0; d < pair_far_points - fixed; ++d) {
      x[fixed + d][g] = V::where_greater(along[d], reach[d][g], px, x[fixed + d][g]);
      y[fixed + d][g] = V::where_greater(along[d], reach[d][g], py, y[fixed + d][g]);
      reach[d][g] = V::where_greater(along[d], reach[d][g], along[d], reach[d][g]);
    }
  }

  void store(const pair_job& job, int base) const {
    for (int d = 0; d < pair_far_points; ++d) {
      for (int g = 0; g < G; ++g) {
        V::store(job.far_x + d * pair_lanes + base + g * V::lanes, x[d][g]);
        V::store(job.far_y + d * pair_lanes + base + g * V::lanes, y[d][g]);
      }
    }
  }
};

// The box of a tile, max |x|, |y|, |x + y|, |x − y| over its samples, so that the second pass
// can skip a tile whose box lies inside every lane's octagon.
template <class V, int G>
struct tile_box {
  using vd = typename V::vd;
  vd box[4][G];

  tile_box() {
    for (int g = 0; g < G; ++g) box[0][g] = box[1][g] = box[2][g] = box[3][g] = V::zero();
  }

  void take(int g, vd x, vd y) {
    // max(box, v) gives v where v is a NaN: a state that is not finite stays so, and so reaches
    // the box at the tile's end.
    box[0][g] = V::max(box[0][g], V::abs(x));
    box[1][g] = V::max(box[1][g], V::abs(y));
    box[2][g] = V::max(box[2][g], V::abs(V::add(x, y)));
    box[3][g] = V::max(box[3][g], V::abs(V::sub(x, y)));
  }

  // Stores the box of tile `tile` and starts the next one.
  void close(const pair_job& job, int tile, int base) {
    double* const at = job.box + 4 * tile * pair_lanes + base;
    for (int g = 0; g < G; ++g) {
      for (int b = 0; b < 4; ++b) {
        V::store(at + b * pair_lanes + g * V::lanes, box[b][g]);
        box[b][g] = V::zero();
      }
    }
  }
};

// The first pass: every sample, keeping each tile's box and starting state, and every
// job.stride-th sample's place among the far points.
template <class V, int G, bool single>
void first_pair_pass(const pair_job& job, int base) {
  using vd = typename V::vd;
  // Copies held in registers: the stores below could alias the job's own fields.
  const coefficient_columns c = job.c;
  const double* const gx = job.gx;
  const double* const gy = job.gy;
  const int nn = job.nn, samples = job.nn + job.tail, stride = job.stride, per_tile = job.tile;
  pair_state<V, G> s;
  s.start(job);
  far_points<V, G> far;
  s.keep(job, 0, base);
  vd gxf = V::set1(gx[0]);
  vd gyf = V::set1(gy[0]);
  int far_at = stride;  // the next sample whose point the far points measure
  for (int tile = 0, first = 1; first < samples; ++tile, first += per_tile) {
    const int last = first + per_tile < samples ? first + per_tile : samples;
    if (tile > 0) s.keep(job, tile, base);
    tile_box<V, G> box;
    for (int m = first; m < last;) {
      // Samples up to the next far point's or the tile's end, with nothing else in the loop.
      const int stop = far_at < last ? far_at + 1 : last;
      for (; m < stop; ++m) {
        const vd gxm = V::set1(ground_at(gx, nn, m));
        const vd gym = V::set1(ground_at(gy, nn, m));
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
          s.template advance_pair<single>(c, base, g, gxm, gxf, gym, gyf);
          box.take(g, s.x[g], s.y[g]);
        }
        gxf = gxm;
        gyf = gym;
      }
      if (m == far_at + 1) {
        for (int g = 0; g < G; ++g) far.take(g, s.x[g], s.y[g]);
        far_at += stride;
      }
    }
    box.close(job, tile, base);
  }
  far.store(job, base);
}

// Says which vectors' lanes may leave their octagons in tile `tile`: the largest |n·p| over the
// tile's box, through the cheapest of the six ways to write n with two of the box's directions,
// against h. Returns whether any may.
template <class V, int G>
bool busy_vectors(const pair_job& job, int tile, int base, bool (&busy)[G]) {
  using vd = typename V::vd;
  bool any = false;
  const double* const box = job.box + 4 * tile * pair_lanes;
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    const int k = base + g * V::lanes;
    const vd bx = V::load(box + k), by = V::load(box + pair_lanes + k);
    const vd bs = V::load(box + 2 * pair_lanes + k), bd = V::load(box + 3 * pair_lanes + k);
    unsigned out = 0;
    for (int side = 0; side < pair_sides; ++side) {
      const double* const column = job.sides + 3 * side * pair_lanes;
      const vd nx = V::load(column + k), ny = V::load(column + pair_lanes + k);
      const vd a = V::abs(nx), b = V::abs(ny);
      const vd sum = V::abs(V::add(nx, ny)), difference = V::abs(V::sub(nx, ny));
      vd reach = V::add(V::mul(a, bx), V::mul(b, by));
      reach = V::min(reach, V::mul(V::add(V::mul(sum, bs), V::mul(difference, bd)), V::set1(0.5)));
      reach = V::min(reach, V::add(V::mul(difference, bx), V::mul(b, bs)));
      reach = V::min(reach, V::add(V::mul(difference, by), V::mul(a, bs)));
      reach = V::min(reach, V::add(V::mul(sum, bx), V::mul(b, bd)));
      reach = V::min(reach, V::add(V::mul(sum, by), V::mul(a, bd)));
      // Room for the rounding of the box and of these sums.
      reach = V::mul(reach, V::set1(1.0 + 0x1p-40));
      out |= V::not_below(reach, V::load(column + 2 * pair_lanes + k));
    }
    busy[g] = out != 0;
    any |= busy[g];
  }
  return any;
}

// Returns one bit per lane of the vector from lane k, set where its point (x, y) is not surely
// inside the lane's octagon (a NaN included).
template <class V>
unsigned outside_octagon(const pair_job& job, int k, typename V::vd x, typename V::vd y) {
  // No fused operation: the same test, to the bit, on every path.
  unsigned outside = 0;
  for (int side = 0; side < pair_sides; ++side) {
    const double* const column = job.sides + 3 * side * pair_lanes;
    const typename V::vd reach =
        V::abs(V::add(V::mul(V::load(column + k), x), V::mul(V::load(column + pair_lanes + k), y)));
    outside |= V::not_below(reach, V::load(column + 2 * pair_lanes + k));
  }
  return outside;
}

// Points of the second pass on their way to the sink, gathered so that it is called seldom.
struct pending_points {
  static constexpr int capacity = 256;
  pair_point points[capacity];
  int count = 0;

  void flush(const pair_job& job) {
    if (count > 0) job.sink(job.context, points, count);
    count = 0;
  }
};

// Runs tile `tile` again from its starting state for the busy vectors, and gathers their points
// that are not surely inside their octagons.
template <class V, int G, bool single>
void rerun_tile(const pair_job& job, int base, int tile, const bool (&busy)[G],
                pending_points& pending) {
  using vd = typename V::vd;
  constexpr int lanes = V::lanes;
  const int samples = job.nn + job.tail;
  const int first = tile * job.tile + 1;
  const int last = first + job.tile < samples ? first + job.tile : samples;
  pair_state<V, G> s;
  s.resume(job, tile, base);
  vd gxf = V::set1(ground_at(job.gx, job.nn, first - 1));
  vd gyf = V::set1(ground_at(job.gy, job.nn, first - 1));
  for (int m = first; m < last; ++m) {
    const vd gxm = V::set1(ground_at(job.gx, job.nn, m));
    const vd gym = V::set1(ground_at(job.gy, job.nn, m));
    unsigned hits = 0;
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      if (!busy[g]) continue;
      s.template advance_pair<single>(job.c, base, g, gxm, gxf, gym, gyf);
      hits |= outside_octagon<V>(job, base + g * lanes, s.x[g], s.y[g]) << (g * lanes);
    }
    if (hits != 0) {
      alignas(64) double at_x[G * lanes], at_y[G * lanes];
      for (int g = 0; g < G; ++g) {
        V::store(at_x + g * lanes, s.x[g]);
        V::store(at_y + g * lanes, s.y[g]);
      }
      for (; hits != 0; hits &= hits - 1) {
        const int j = __builtin_ctz(hits);
        pending.points[pending.count++] = {base + j, at_x[j], at_y[j]};
      }
      if (pending.count > pending_points::capacity - G * lanes) pending.flush(job);
    }
    gxf = gxm;
    gyf = gym;
  }
}

// The second pass: the tiles whose box may reach out of a lane's octagon, run again.
template <class V, int G, bool single>
void second_pair_pass(const pair_job& job, int base) {
  const int samples = job.nn + job.tail;
  pending_points pending;
  const int tiles = (samples - 2) / job.tile + 1;
  for (int tile = 0; tile < tiles && samples > 1; ++tile) {
    bool busy[G];
    if (busy_vectors<V, G>(job, tile, base, busy)) {
      rerun_tile<V, G, single>(job, base, tile, busy, pending);
    }
    // The octagons change only here, after whole tiles, at the same samples on every path.
    if ((tile + 1) % job.refresh_tiles == 0) {
      pending.flush(job);
      job.refresh(job.context);
    }
  }
  pending.flush(job);
}

// Runs the job's pass over G vectors of lanes from lane `base` on.
template <class V, int G, bool single>
void pair_pass(const pair_job& job, int base) {
  static_assert(G * V::lanes <= 32, "a pass's hits fit one 32-bit mask");
  if (job.second) {
    second_pair_pass<V, G, single>(job, base);
  } else {
    first_pair_pass<V, G, single>(job, base);
  }
}

// Runs the job's pass over its lanes, G vectors at a time, and the vectors left over.
template <class V, int G, bool single>
void pair_block(const pair_job& job) {
  constexpr int per_pass = V::lanes * G;
  static_assert(pair_lanes % per_pass == 0, "a block is a whole number of passes");
  static_assert(pair_lane_group % V::lanes == 0, "a group of lanes is a whole number of vectors");
  static_assert(G <= 4, "at most three vectors are left over");
  int base = 0;
  for (; base + per_pass <= job.lanes; base += per_pass) pair_pass<V, G, single>(job, base);
  // The vectors that a short grid leaves over, in one narrower pass.
  const int rest = (job.lanes - base) / V::lanes;
  if constexpr (G > 1) {
    if (rest == 1) pair_pass<V, 1, single>(job, base);
  }
  if constexpr (G > 2) {
    if (rest == 2) pair_pass<V, 2, single>(job, base);
  }
  if constexpr (G > 3) {
    if (rest == 3) pair_pass<V, 3, single>(job, base);
  }
}
