// Interface between the engine and its per-instruction-set kernels: plain data only, so that
// nothing inline is compiled under two sets of flags.
#pragma once

#include "engine/ko.h"

namespace spectra::engine::detail {

// Periods per work unit: one pass of the widest kernel, six vectors of eight, enough independent
// recurrences to hide the latency of a step; few enough that one record's periods spread over many
// threads.
inline constexpr int block_periods = 48;

// Step coefficients of block_periods consecutive oscillators, each column 64-byte aligned. In the
// single arithmetic every value is a single widened exactly.
struct coefficient_columns {
  const double* a11;
  const double* a12;
  const double* a21;
  const double* a22;
  const double* b11;
  const double* b12;
  const double* b21;
  const double* b22;
  const double* twice_hw;
  const double* w2;
};

// One record against one block of oscillators.
struct block_job {
  coefficient_columns c;
  const float* ddy;          // the record
  const double* ddy_double;  // the record in double instead, when not null (double arithmetic)
  int nn;                    // its samples, at least 1
  int tail;                  // zero samples after them
  double dx1;                // starting velocity of every oscillator
  double* sa;  // block_periods peaks each; a NaN marks a state that left the finite range
  double* sv;
  double* sd;
  // Under the single rule, when set: the steps run from sample `first` (at least 1) to nn - 1
  // only, from the state that a job on the samples before left here (x, dx and the three peaks,
  // block_periods singles each), and leave theirs; sa, sv and sd are written only when `last`.
  // Bit for bit one job on all the samples.
  float* state = nullptr;
  int first = 1;
  bool last = true;
  // Lanes 0 to lanes - 1 are stepped, in whole vectors; the others, padding, are left as they are.
  int lanes = block_periods;
};

// Oscillators of one block of RotD: the periods of a pair integrated at once.
inline constexpr int pair_lanes = 32;

// Lanes of the widest vector: a block's lanes are integrated in whole groups of it, so that a
// short grid leaves no vector empty on any instruction set.
inline constexpr int pair_lane_group = 8;

// Points of each lane that a first pass finds: the farthest from the origin, f; the farthest
// from the line through f, w; the extremes along the two diagonals of the frame of f and w scaled
// to the trajectory's proportions; and the extremes along (1, 0), (0, 1), (1, 1) and (1, −1).
inline constexpr int pair_far_points = 8;

// Pairs of opposite sides of the centrally symmetric octagon of the second pass's test.
inline constexpr int pair_sides = 4;

// A point of lane `lane`'s trajectory that the second pass cannot drop.
struct pair_point {
  int lane;
  double x, y;
};

// Receives points of the second pass, a few at a time, in the order of the samples.
using pair_sink = void (*)(void* context, const pair_point* points, int count);

// Called by the second pass after every `refresh_tiles` tiles, once the points before have
// reached the sink: it may widen the octagons for the samples after.
using pair_refresh = void (*)(void* context);

// One pair of records against pair_lanes oscillators, in two passes with the same arithmetic:
// the first finds, among every `stride`-th sample, the far points of each lane, and keeps the box
// and the starting state of each tile of samples; the second runs again from their starting
// states the tiles whose box may reach out of a lane's octagon, |nx x + ny y| < h for each of
// its pair_sides sides, and gives the sink every point there not surely inside it (NaN
// included). Columns are pair_lanes long and 64-byte aligned.
struct pair_job {
  coefficient_columns c;  // a11 to b22 are read
  const double* gx;       // the samples in double (under the single rule, singles widened)
  const double* gy;
  int nn;  // samples of both, at least 1
  int tail;
  double dx1x, dx1y;  // starting velocities
  bool second;        // which pass
  int stride;
  double* far_x;  // first pass: [far point * pair_lanes + lane]
  double* far_y;
  const double* sides;  // second pass: nx, ny, h of each side, pair_sides × 3 columns
  pair_sink sink;
  pair_refresh refresh;
  int refresh_tiles;
  int tile;       // samples per tile: steps 1 to tile make tile 0, and so on
  double* box;    // first pass: [tile][max |x|, |y|, |x + y|, |x − y|][lane]
  double* state;  // first pass: [tile][x, dx, y, dy at its start][lane]
  void* context;
  int lanes;  // lanes 0 to lanes - 1 are integrated, a multiple of pair_lane_group
};

// The kernels of one instruction set; each kernel file defines one set (see isa.cpp).
struct kernel_set {
  void (*single)(const block_job&);  // the single rule
  void (*double_precision)(const block_job&);
  void (*pair_single)(const pair_job&);  // RotD's passes
  void (*pair_double_precision)(const pair_job&);
  // Konno–Ohmachi smoothing. Returns Σ W_k a_k / Σ W_k over bins 1 to bins - 1, the same bits on
  // every instruction set.
  double (*ko_sum)(const ko_angles_view& t, const ko_centre& z, const double* a, int bins);
  // Writes the windows of centre z into w[1] to w[bins - 1], as ko_sum takes them.
  void (*ko_weights)(const ko_angles_view& t, const ko_centre& z, int bins, double* w);
  // Writes into totals[i * ko_dot_width + s] Σ w[i]_k a[s][k] over bins 1 to bins - 1 for `rows`
  // rows (1 to ko_dot_rows) of windows w[i], centres z[i], and ko_dot_width spectra a[s], each in
  // ko_sum's order: with ko_weights' windows, ko_sum's numerator bit for bit.
  void (*ko_dots)(const double* const* w, const ko_centre* const* z, int rows,
                  const double* const* a, int bins, double* totals);
};

}  // namespace spectra::engine::detail
