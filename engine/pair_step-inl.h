// The two passes of the RotD kernels, written once over a vector type; each kernel file includes
// this after step-inl.h inside its own anonymous namespace with its own operations. A step is
// step-inl.h's advance for both components of the pair, so the same displacements as the
// one-oscillator recurrences.

// Runs the job's pass over G vectors of lanes from lane `base` on.
template <class V, int G, bool single>
void pair_pass(const pair_job& job, int base) {
  using vd = typename V::vd;
  constexpr int lanes = V::lanes;
  static_assert(G * lanes <= 32, "a pass's hits fit one 32-bit mask");
  const coefficient_columns& c = job.c;
  const int samples = job.nn + job.tail;
  vd x[G], dx[G], y[G], dy[G];
#pragma GCC unroll 16
  for (int g = 0; g < G; ++g) {
    x[g] = V::zero();
    dx[g] = V::set1(job.dx1x);
    y[g] = V::zero();
    dy[g] = V::set1(job.dx1y);
  }
  vd gxf = V::set1(job.gx[0]);
  vd gyf = V::set1(job.gy[0]);
  if (!job.second) {
    // f, the farthest point so far, and w, the farthest from the line through f: the frame of the
    // trajectory, whose own directions only can find the width of a thin one (along fixed
    // directions every extreme lies near its tips). Along the diagonals of that frame scaled to
    // the trajectory, p reaches |(p·f)·|w × f| ± (p·g)·|f|²|, g = (−fy, fx). The points held are
    // measured again as the frame moves.
    constexpr int farthest = 0, widest = 1, plus = 2, minus = 3, fixed = 4;
    vd reach[pair_far_points - fixed][G], far_x[pair_far_points][G], far_y[pair_far_points][G],
        r2[G];
    for (int g = 0; g < G; ++g) {
      r2[g] = V::zero();
      for (int d = 0; d < pair_far_points - fixed; ++d) reach[d][g] = V::zero();
      for (int d = 0; d < pair_far_points; ++d) far_x[d][g] = far_y[d][g] = V::zero();
    }
    // The box of each tile, max |x|, |y|, |x + y|, |x − y| over its samples, and the state at its
    // start, so that the second pass can skip a tile whose box lies inside every lane's octagon.
    vd box[4][G];
    for (int g = 0; g < G; ++g) box[0][g] = box[1][g] = box[2][g] = box[3][g] = V::zero();
    const auto keep_state = [&](int tile) {
      double* const at = job.state + 4 * tile * pair_lanes + base;
      for (int g = 0; g < G; ++g) {
        V::store(at + g * lanes, x[g]);
        V::store(at + pair_lanes + g * lanes, dx[g]);
        V::store(at + 2 * pair_lanes + g * lanes, y[g]);
        V::store(at + 3 * pair_lanes + g * lanes, dy[g]);
      }
    };
    keep_state(0);
    int countdown = job.stride, tile_left = job.tile, tile = 0;
    for (int m = 1; m < samples; ++m) {
      const vd gxm = V::set1(m < job.nn ? job.gx[m] : 0.0);
      const vd gym = V::set1(m < job.nn ? job.gy[m] : 0.0);
#pragma GCC unroll 16
      for (int g = 0; g < G; ++g) {
        const int k = base + g * lanes;
        advance<V, single>(c, k, x[g], dx[g], gxm, gxf);
        advance<V, single>(c, k, y[g], dy[g], gym, gyf);
        // max(box, v) gives v where v is a NaN: a state that is not finite stays so, and so
        // reaches the box at the tile's end.
        box[0][g] = V::max(box[0][g], V::abs(x[g]));
        box[1][g] = V::max(box[1][g], V::abs(y[g]));
        box[2][g] = V::max(box[2][g], V::abs(V::add(x[g], y[g])));
        box[3][g] = V::max(box[3][g], V::abs(V::sub(x[g], y[g])));
      }
      if (--tile_left == 0 || m == samples - 1) {
        double* const at = job.box + 4 * tile * pair_lanes + base;
        for (int g = 0; g < G; ++g) {
          for (int b = 0; b < 4; ++b) {
            V::store(at + b * pair_lanes + g * lanes, box[b][g]);
            box[b][g] = V::zero();
          }
        }
        ++tile;
        tile_left = job.tile;
        if (m < samples - 1) keep_state(tile);
      }
      if (--countdown == 0) {
        countdown = job.stride;
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
          // A NaN never wins: such a lane keeps every point in the second pass anyway.
          const vd p2 = V::add(V::mul(x[g], x[g]), V::mul(y[g], y[g]));
          far_x[farthest][g] = V::where_greater(p2, r2[g], x[g], far_x[farthest][g]);
          far_y[farthest][g] = V::where_greater(p2, r2[g], y[g], far_y[farthest][g]);
          r2[g] = V::where_greater(p2, r2[g], p2, r2[g]);
          const vd fx = far_x[farthest][g], fy = far_y[farthest][g];
          const auto across = [&](vd px, vd py) {
            return V::abs(V::sub(V::mul(px, fy), V::mul(py, fx)));
          };
          const vd off = across(x[g], y[g]);
          const vd held = across(far_x[widest][g], far_y[widest][g]);
          far_x[widest][g] = V::where_greater(off, held, x[g], far_x[widest][g]);
          far_y[widest][g] = V::where_greater(off, held, y[g], far_y[widest][g]);
          const vd width = V::where_greater(off, held, off, held);
          const auto diagonal = [&](vd px, vd py, bool up) {
            const vd t1 = V::mul(V::add(V::mul(px, fx), V::mul(py, fy)), width);
            const vd t2 = V::mul(V::sub(V::mul(py, fx), V::mul(px, fy)), r2[g]);
            return V::abs(up ? V::add(t1, t2) : V::sub(t1, t2));
          };
          for (int d = plus; d <= minus; ++d) {
            const vd r = diagonal(x[g], y[g], d == plus);
            const vd h = diagonal(far_x[d][g], far_y[d][g], d == plus);
            far_x[d][g] = V::where_greater(r, h, x[g], far_x[d][g]);
            far_y[d][g] = V::where_greater(r, h, y[g], far_y[d][g]);
          }
          const vd along[pair_far_points - fixed] = {
              V::abs(x[g]), V::abs(y[g]), V::abs(V::add(x[g], y[g])), V::abs(V::sub(x[g], y[g]))};
          for (int d = 0; d < pair_far_points - fixed; ++d) {
            far_x[fixed + d][g] =
                V::where_greater(along[d], reach[d][g], x[g], far_x[fixed + d][g]);
            far_y[fixed + d][g] =
                V::where_greater(along[d], reach[d][g], y[g], far_y[fixed + d][g]);
            reach[d][g] = V::where_greater(along[d], reach[d][g], along[d], reach[d][g]);
          }
        }
      }
      gxf = gxm;
      gyf = gym;
    }
    for (int d = 0; d < pair_far_points; ++d) {
      for (int g = 0; g < G; ++g) {
        V::store(job.far_x + d * pair_lanes + base + g * lanes, far_x[d][g]);
        V::store(job.far_y + d * pair_lanes + base + g * lanes, far_y[d][g]);
      }
    }
    return;
  }
  // Points that pass to the sink, gathered so that it is called seldom.
  constexpr int capacity = 256;
  pair_point pending[capacity];
  int count = 0;
  const int tiles = (samples - 2) / job.tile + 1;
  for (int tile = 0; tile < tiles && samples > 1; ++tile) {
    const int first = tile * job.tile + 1;
    const int last = first + job.tile < samples ? first + job.tile : samples;
    // Which vectors' lanes may leave their octagons in this tile: the largest |n·p| over the
    // tile's box, through the cheapest of the six ways to write n with two of the box's
    // directions, against h.
    bool busy[G];
    bool any = false;
    const double* const box = job.box + 4 * tile * pair_lanes;
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
      const int k = base + g * lanes;
      const vd bx = V::load(box + k), by = V::load(box + pair_lanes + k);
      const vd bs = V::load(box + 2 * pair_lanes + k), bd = V::load(box + 3 * pair_lanes + k);
      unsigned out = 0;
      for (int side = 0; side < pair_sides; ++side) {
        const double* const column = job.sides + 3 * side * pair_lanes;
        const vd nx = V::load(column + k), ny = V::load(column + pair_lanes + k);
        const vd a = V::abs(nx), b = V::abs(ny);
        const vd sum = V::abs(V::add(nx, ny)), difference = V::abs(V::sub(nx, ny));
        vd reach = V::add(V::mul(a, bx), V::mul(b, by));
        reach =
            V::min(reach, V::mul(V::add(V::mul(sum, bs), V::mul(difference, bd)), V::set1(0.5)));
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
    if (any) {
      const double* const state = job.state + 4 * tile * pair_lanes;
      for (int g = 0; g < G; ++g) {
        const int k = base + g * lanes;
        x[g] = V::load(state + k);
        dx[g] = V::load(state + pair_lanes + k);
        y[g] = V::load(state + 2 * pair_lanes + k);
        dy[g] = V::load(state + 3 * pair_lanes + k);
      }
      gxf = V::set1(first - 1 < job.nn ? job.gx[first - 1] : 0.0);
      gyf = V::set1(first - 1 < job.nn ? job.gy[first - 1] : 0.0);
      for (int m = first; m < last; ++m) {
        const vd gxm = V::set1(m < job.nn ? job.gx[m] : 0.0);
        const vd gym = V::set1(m < job.nn ? job.gy[m] : 0.0);
        unsigned hits = 0;
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) {
          if (!busy[g]) continue;
          const int k = base + g * lanes;
          advance<V, single>(c, k, x[g], dx[g], gxm, gxf);
          advance<V, single>(c, k, y[g], dy[g], gym, gyf);
          // No fused operation: the same test, to the bit, on every path.
          unsigned outside = 0;
          for (int side = 0; side < pair_sides; ++side) {
            const double* const column = job.sides + 3 * side * pair_lanes;
            const vd reach = V::abs(V::add(V::mul(V::load(column + k), x[g]),
                                           V::mul(V::load(column + pair_lanes + k), y[g])));
            outside |= V::not_below(reach, V::load(column + 2 * pair_lanes + k));
          }
          hits |= outside << (g * lanes);
        }
        if (hits != 0) {
          alignas(64) double at_x[G * lanes], at_y[G * lanes];
          for (int g = 0; g < G; ++g) {
            V::store(at_x + g * lanes, x[g]);
            V::store(at_y + g * lanes, y[g]);
          }
          for (; hits != 0; hits &= hits - 1) {
            const int j = __builtin_ctz(hits);
            pending[count++] = {base + j, at_x[j], at_y[j]};
          }
          if (count > capacity - G * lanes) {
            job.sink(job.context, pending, count);
            count = 0;
          }
        }
        gxf = gxm;
        gyf = gym;
      }
    }
    // The octagons change only here, after whole tiles, at the same samples on every path.
    if ((tile + 1) % job.refresh_tiles == 0) {
      if (count > 0) job.sink(job.context, pending, count);
      count = 0;
      job.refresh(job.context);
    }
  }
  if (count > 0) job.sink(job.context, pending, count);
}

// Runs the job's pass over every lane, G vectors at a time.
template <class V, int G, bool single>
void pair_block(const pair_job& job) {
  constexpr int per_pass = V::lanes * G;
  static_assert(pair_lanes % per_pass == 0, "a block is a whole number of passes");
  for (int base = 0; base < pair_lanes; base += per_pass) pair_pass<V, G, single>(job, base);
}
