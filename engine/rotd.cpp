// Orientation-independent spectra of pairs of horizontal components.
#include "engine/rotd.h"

#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "base/parallel.h"
#include "engine/coefficients.h"
#include "engine/hull.h"
#include "engine/kernel.h"
#include "response/oscillator.h"

namespace spectra::engine {

namespace {

constexpr int lanes = detail::pair_lanes;  // oscillators integrated at once, one period each

constexpr double wide(float v) { return static_cast<double>(v); }
constexpr float narrow(double v) { return static_cast<float>(v); }

bool finite_nonnegative(double v) { return std::isfinite(v) && v >= 0.0; }

std::string check(const rotd_request& req) {
  if (req.periods.empty()) return "no periods";
  if (req.dampings.empty()) return "no dampings";
  if (req.percentiles.empty()) return "no percentiles";
  for (const double t : req.periods) {
    if (!finite_nonnegative(t)) return "a period must be 0 s or more: " + std::to_string(t);
  }
  for (const double h : req.dampings) {
    if (!std::isfinite(h) || h < 0 || h >= 1) {
      return "a damping ratio must be from 0 to below 1: " + std::to_string(h);
    }
  }
  for (const double p : req.percentiles) {
    if (!std::isfinite(p) || p < 0 || p > 100) {
      return "a percentile must be from 0 to 100: " + std::to_string(p);
    }
  }
  if (!finite_nonnegative(req.tail)) return "the tail must be 0 s or more";
  for (const component_pair& pr : req.pairs) {
    for (const record* r : {&pr.x, &pr.y}) {
      if (r->nn < 1) return "an empty record";
      if (!std::isfinite(r->dt) || r->dt <= 0) return "a sampling interval must be above 0 s";
    }
    if (pr.x.dt != pr.y.dt) return "the two components of a pair differ in their sampling interval";
  }
  return {};
}

using pair_kernel = void (*)(const detail::pair_job&);

// The first pass looks at every stride-th sample: enough for an inner polygon close to the hull,
// at a small part of the cost of a step.
constexpr int far_stride = 32;

// What the second pass hands its points to: each lane's polygon takes those that may be vertices
// of the hull, and so grows into the hull of the points so far; every few points taken, the
// lane's octagon is chosen from it again. Which points the polygon takes depends on the lane's
// own points only, in their order, whatever the octagon (it lets through every point that the
// polygon could take), so the hull is the same on every instruction set.
struct lane_filters {
  detail::inner_polygon* polygon;
  char* finite;
  int* grown;  // points taken since the octagon was last chosen
  double* sides;
  int lanes;  // the lanes integrated
};

// Writes lane j's octagon into the kernel's columns.
void set_sides(const detail::inner_polygon& polygon, double* columns, int j) {
  detail::side_pair s[detail::pair_sides];
  polygon.inner_sides(s);
  for (int k = 0; k < detail::pair_sides; ++k) {
    double* const column = columns + 3 * k * lanes;
    column[j] = s[k].nx;
    column[lanes + j] = s[k].ny;
    column[2 * lanes + j] = s[k].h;
  }
}

void take_points(void* context, const detail::pair_point* points, int count) {
  const lane_filters& f = *static_cast<const lane_filters*>(context);
  for (int i = 0; i < count; ++i) {
    const auto lane = static_cast<std::size_t>(points[i].lane);
    const detail::point p{points[i].x, points[i].y};
    const double r2 = p.x * p.x + p.y * p.y;
    if (r2 != r2) f.finite[lane] = 0;
    if (f.finite[lane] && f.polygon[lane].grow(p, r2)) ++f.grown[lane];
  }
}

// The polygon grows by a few points at a time; choosing an octagon costs as much as many of them.
constexpr int refit_after = 4;
// Tiles of samples: the second pass skips the tiles whose box lies inside every lane's octagon.
constexpr int tile_samples = 256;
constexpr int refresh_tiles = 4;

// Chooses the octagon of each lane whose polygon grew. The second pass calls this at fixed
// samples, so that each lane's octagon changes at the same samples on every instruction set.
void refresh_filters(void* context) {
  const lane_filters& f = *static_cast<const lane_filters*>(context);
  for (int j = 0; j < f.lanes; ++j) {
    if (f.grown[j] < refit_after) continue;
    f.grown[j] = 0;
    set_sides(f.polygon[j], f.sides, j);
  }
}

// Doubles that grow as needed and are left unset, as the kernel writes each before it reads it.
class scratch_doubles {
 public:
  // Returns the doubles it holds room for.
  std::size_t size() const { return size_; }
  // Frees its room.
  void release() {
    data_.reset();
    size_ = 0;
  }
  // Returns room for `n` doubles, 64-byte aligned for the kernels' loads.
  double* room(std::size_t n) {
    if (n + 8 > size_) {
      size_ = n + 8;
      data_.reset(new double[size_]);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(data_.get());
    return data_.get() + (64 - address % 64) % 64 / sizeof(double);
  }

 private:
  std::unique_ptr<double[]> data_;
  std::size_t size_ = 0;
};

// Filters and far points of one block's lanes, aligned for the kernels' loads.
struct alignas(64) block_columns {
  double sides[3 * detail::pair_sides * detail::pair_lanes];
  double far_x[detail::pair_far_points * detail::pair_lanes];
  double far_y[detail::pair_far_points * detail::pair_lanes];
};

struct angle_table {
  double c[rotation_angles], s[rotation_angles];
  angle_table() {
    for (int a = 0; a < rotation_angles; ++a) rotation(a, c[a], s[a]);
  }
};

// What every thread of one computation reads: the request, its kernel, the oscillators of its
// periods with their coefficients, and the samples.
struct rotd_plan {
  const rotd_request& req;
  bool single;
  pair_kernel kernel;
  detail::oscillator_grid grid;
  int blocks;  // of `lanes` oscillators
  // The samples of each pair in double, the shorter component padded with zeros to the longer,
  // as the single rule reads them under that rule: the caller's own where they are so already,
  // else a copy made once for all their oscillators.
  std::vector<const double*> x, y;
  std::vector<int> samples;
  std::vector<std::vector<double>> copies;
  // The coefficients of each pair's sampling interval, made once for every pair that has it.
  std::vector<std::shared_ptr<const detail::coefficient_store>> coefficients;

  explicit rotd_plan(const rotd_request& r)
      : req(r),
        single(r.mode == precision::single),
        kernel(single ? detail::kernels_of(r.path).pair_single
                      : detail::kernels_of(r.path).pair_double_precision),
        grid(detail::grid_of(r.periods, single)),
        blocks((grid.oscillators + lanes - 1) / lanes),
        x(r.pairs.size()),
        y(r.pairs.size()),
        samples(r.pairs.size()),
        copies(2 * r.pairs.size()),
        coefficients(r.pairs.size()) {
    const int threads = r.threads > 0 ? r.threads : base::processors_available();
    for (std::size_t p = 0; p < r.pairs.size(); ++p) {
      const int n = std::max(r.pairs[p].x.nn, r.pairs[p].y.nn);
      samples[p] = n;
      x[p] = samples_of(r.pairs[p].x, n, copies[2 * p]);
      y[p] = samples_of(r.pairs[p].y, n, copies[2 * p + 1]);
      if (grid.oscillators == 0) continue;
      const std::uint64_t key = detail::dt_key(single, r.pairs[p].x.dt);
      for (std::size_t e = 0; e < p && !coefficients[p]; ++e) {
        if (detail::dt_key(single, r.pairs[e].x.dt) == key) coefficients[p] = coefficients[e];
      }
      if (!coefficients[p]) {
        coefficients[p] =
            detail::coefficients_of(grid, r.periods, r.dampings, r.pairs[p].x.dt, threads, r.plan);
      }
    }
  }

  // Returns the samples of `r` as the pair's `n`, in `copy` if need be.
  const double* samples_of(const record& r, int n, std::vector<double>& copy) const {
    if (!single && r.ddy_double != nullptr && r.nn == n) return r.ddy_double;
    copy.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < r.nn; ++i) {
      const double v = r.ddy_double != nullptr ? r.ddy_double[i] : wide(r.ddy[i]);
      copy.push_back(single ? wide(narrow(v)) : v);
    }
    copy.resize(static_cast<std::size_t>(n), 0.0);
    return copy.data();
  }

  // Tasks for the ground's own motion: one per pair, for its periods of 0 at every damping.
  std::size_t ground_tasks() const { return grid.ground_periods.empty() ? 0 : req.pairs.size(); }

  std::size_t tasks() const {
    return ground_tasks() +
           req.pairs.size() * req.dampings.size() * static_cast<std::size_t>(blocks);
  }

  // One unit of work: a pair's ground motion, or the lanes of one block of oscillators of one
  // pair at one damping.
  struct task_of {
    std::size_t pair;
    int damping;
    int first;  // its first oscillator
    bool ground;
  };
  task_of task(std::size_t i) const {
    if (i < ground_tasks()) return {i, 0, 0, true};
    i -= ground_tasks();
    const auto b = static_cast<std::size_t>(blocks);
    const std::size_t dampings = req.dampings.size();
    return {i / (b * dampings), static_cast<int>(i / b % dampings), static_cast<int>(i % b) * lanes,
            false};
  }
};

// Scratch space of one thread, allocated once: fresh pages cost more than the arithmetic.
// Each thread keeps its own from call to call (with_scratch).
struct thread_scratch {
  // Left unset: each lane's columns are written before they are read.
  std::unique_ptr<block_columns> columns{new block_columns};
  std::vector<detail::point> work, ground_hull, hull;
  std::vector<detail::inner_polygon> polygons = std::vector<detail::inner_polygon>(lanes);
  std::vector<char> finite = std::vector<char>(lanes);
  std::vector<int> grown = std::vector<int>(lanes);
  scratch_doubles boxes, states;
  double peaks[rotation_angles];
};

// Calls f with this thread's kept scratch space: allocating it in every call, and freeing it,
// made the allocator give pages back to the system and fault them in again. A call made while
// the kept one is in use, from an angle_peaks callback, gets one of its own.
template <class F>
void with_scratch(F f) {
  thread_local thread_scratch kept;
  thread_local bool in_use = false;
  if (in_use) {
    thread_scratch own;
    f(own);
    return;
  }
  struct lease {
    lease() { in_use = true; }
    ~lease() {
      in_use = false;
      // The columns of tiles grow with the longest record; beyond 16 MiB each they are not kept.
      constexpr std::size_t most = std::size_t{2} << 20;
      if (kept.boxes.size() > most) kept.boxes.release();
      if (kept.states.size() > most) kept.states.release();
    }
  } held;
  f(kept);
}

// Returns the starting velocity of a component whose first sample is `g0`: vel(1) as the
// one-oscillator recurrences store it under `initial`.
double starting_velocity(double g0, double dt, bool single, start initial) {
  if (initial != start::legacy) return 0.0;
  return single ? wide(narrow(-(g0 * dt))) : -(g0 * dt);
}

// Starts each lane's inner polygon from the far points of the first pass, and the octagon
// inside it.
void start_polygons(thread_scratch& scratch, int run) {
  block_columns& b = *scratch.columns;
  for (int j = 0; j < run; ++j) {
    detail::point far[detail::pair_far_points];
    for (int k = 0; k < detail::pair_far_points; ++k) {
      far[k] = {b.far_x[k * lanes + j], b.far_y[k * lanes + j]};
    }
    const auto lane = static_cast<std::size_t>(j);
    scratch.polygons[lane].restart(far);
    set_sides(scratch.polygons[lane], b.sides, j);
    scratch.finite[lane] = 1;
    scratch.grown[lane] = 0;
  }
}

// Runs the kernel's two passes over lanes 0 to run - 1 with step coefficients `steps`: the first
// finds each lane's far points, from which its polygon and octagon start; the second grows each
// polygon into the hull of the lane's trajectory (scratch.finite[j] cleared where it is not
// finite).
void grow_hulls(const rotd_plan& plan, std::size_t p, double dt,
                const detail::coefficient_columns& steps, int run, thread_scratch& scratch) {
  const double* const gx = plan.x[p];
  const double* const gy = plan.y[p];
  const int nn = plan.samples[p];
  const int extra = plan.req.tail == 0.0 ? 0 : response::tail_samples(plan.req.tail, dt);
  block_columns& b = *scratch.columns;
  const int tiles = (nn + extra - 2) / tile_samples + 1;
  const auto tile_columns = static_cast<std::size_t>(4 * tiles * lanes);
  detail::pair_job job{.c = steps,
                       .gx = gx,
                       .gy = gy,
                       .nn = nn,
                       .tail = extra,
                       .dx1x = starting_velocity(gx[0], dt, plan.single, plan.req.initial),
                       .dx1y = starting_velocity(gy[0], dt, plan.single, plan.req.initial),
                       .second = false,
                       .stride = far_stride,
                       .far_x = b.far_x,
                       .far_y = b.far_y,
                       .sides = b.sides,
                       .sink = nullptr,
                       .refresh = nullptr,
                       .refresh_tiles = refresh_tiles,
                       .tile = tile_samples,
                       .box = scratch.boxes.room(tile_columns),
                       .state = scratch.states.room(tile_columns),
                       .context = nullptr,
                       .lanes = run};
  plan.kernel(job);
  start_polygons(scratch, run);
  lane_filters filters{scratch.polygons.data(), scratch.finite.data(), scratch.grown.data(),
                       b.sides, run};
  job.second = true;
  job.sink = take_points;
  job.refresh = refresh_filters;
  job.context = &filters;
  plan.kernel(job);
}

// Returns the nn-th percentile of `count` values whose rank-th smallest is rank_value(rank), as
// percentile() defines it.
template <class F>
double percentile_of_ranks(std::size_t count, double nn, F rank_value) {
  const double q = nn / 100.0 * static_cast<double>(count - 1);
  const auto lo = static_cast<std::size_t>(std::floor(q));
  const std::size_t hi = std::min(lo + 1, count - 1);
  const double frac = q - static_cast<double>(lo);
  const double low = rank_value(lo);
  if (frac == 0.0) return low;
  return low + frac * (rank_value(hi) - low);
}

// The smallest and largest of a cell's peaks and the first angle of each, as min_element and
// max_element find them; `plain` when no peak is a NaN or a zero.
struct extremes {
  double min, max;
  int lowest, highest;
  bool plain;
};

// Four running extremes, not one, as one chain's latency would cost more than the comparisons;
// values without NaN or zero have the same extremes whatever the order they are taken in.
extremes extremes_of(const double* peaks) {
  constexpr int ways = 4;
  static_assert(rotation_angles % ways == 0);
  double lo[ways], hi[ways];
  int lo_at[ways], hi_at[ways];
  int odd = 0;
  for (int w = 0; w < ways; ++w) {
    lo[w] = hi[w] = peaks[w];
    lo_at[w] = hi_at[w] = w;
  }
  for (int a = 0; a < rotation_angles; a += ways) {
    for (int w = 0; w < ways; ++w) {
      const double v = peaks[a + w];
      odd += (v != v) | (v == 0.0);
      lo_at[w] = v < lo[w] ? a + w : lo_at[w];
      lo[w] = v < lo[w] ? v : lo[w];
      hi_at[w] = v > hi[w] ? a + w : hi_at[w];
      hi[w] = v > hi[w] ? v : hi[w];
    }
  }
  if (odd != 0) {
    // A NaN orders nothing, and a zero's sign: the library's own scans.
    const auto lowest = std::min_element(peaks, peaks + rotation_angles) - peaks;
    const auto highest = std::max_element(peaks, peaks + rotation_angles) - peaks;
    return {peaks[lowest], peaks[highest], static_cast<int>(lowest), static_cast<int>(highest),
            false};
  }
  // Each way's first extreme; of equal ones across the ways, the first.
  extremes e{lo[0], hi[0], lo_at[0], hi_at[0], true};
  for (int w = 1; w < ways; ++w) {
    if (lo[w] < e.min || (lo[w] == e.min && lo_at[w] < e.lowest)) {
      e.min = lo[w];
      e.lowest = lo_at[w];
    }
    if (hi[w] > e.max || (hi[w] == e.max && hi_at[w] < e.highest)) {
      e.max = hi[w];
      e.highest = hi_at[w];
    }
  }
  return e;
}

// Sets out[q] to the nn[q]-th percentile of the peaks, whose extremes are `e`, when, read on
// round from the smallest, they rise to the largest and fall back once (as the peaks of most
// hulls do): they are then two sorted runs, and each rank is found by bisection across them, in
// a few steps instead of a selection over all. Returns false, with nothing set, otherwise.
bool percentiles_of_two_runs(const double* peaks, const extremes& e, std::span<const double> nn,
                             double* out) {
  constexpr int n = rotation_angles;
  double w[2 * n];
  std::copy(peaks, peaks + n, w);
  std::copy(peaks, peaks + n, w + n);
  const int first = e.lowest;
  const int top = e.highest >= first ? e.highest : e.highest + n;
  int turns = 0;
  for (int i = first; i < top; ++i) turns += w[i] > w[i + 1];
  for (int i = top; i < first + n - 1; ++i) turns += w[i] < w[i + 1];
  if (turns != 0) return false;
  // Run a ascending from w[first] to w[top]; run b ascending from w[first + n - 1] back to
  // w[top + 1]. Equal values are equal bits here, so any merge of the runs is the sorted peaks.
  const double* const a = w + first;
  const int la = top - first + 1, lb = n - la;
  const auto b = [&](int t) { return w[first + n - 1 - t]; };
  const auto rank_value = [&](std::size_t r) {
    const int k = static_cast<int>(r);
    if (k == 0) return e.min;
    if (k == n - 1) return e.max;
    // The fewest of run a among the k + 1 smallest, by bisection; the rank's value is the
    // larger of the last taken from each run.
    int lo = std::max(0, k + 1 - lb), hi = std::min(k + 1, la);
    while (lo < hi) {
      const int i = (lo + hi) / 2;
      if (a[i] < b(k - i)) {
        lo = i + 1;
      } else {
        hi = i;
      }
    }
    const int j = k + 1 - lo;
    if (lo == 0) return b(j - 1);
    if (j == 0) return a[lo - 1];
    return std::max(a[lo - 1], b(j - 1));
  };
  for (std::size_t q = 0; q < nn.size(); ++q) out[q] = percentile_of_ranks(n, nn[q], rank_value);
  return true;
}

// percentiles_of with the peaks' extremes known.
void percentiles_with(const double* peaks, const extremes& e, std::span<const double> nn,
                      double* out) {
  // Values that compare equal are equal bits but for 0 and -0, whose order only the full sort
  // fixes, so a zero or a NaN takes the full sort.
  if (e.plain && percentiles_of_two_runs(peaks, e, nn, out)) return;
  double v[rotation_angles];
  std::copy(peaks, peaks + rotation_angles, v);
  const std::span<const double> values(v, rotation_angles);
  if (!e.plain) {
    std::sort(v, v + rotation_angles);
    for (std::size_t q = 0; q < nn.size(); ++q) out[q] = percentile(values, nn[q]);
    return;
  }
  // Each percentile reads two ranks only, found by partial selection.
  // The ranks percentile() reads, ascending, each selected in the part above the one before.
  int ranks[2 * 8];
  std::vector<int> more;
  int* rank = ranks;
  int count = 0;
  const std::size_t needed = 2 * nn.size();
  if (needed > std::size(ranks)) {
    more.resize(needed);
    rank = more.data();
  }
  for (const double p : nn) {
    const double q = p / 100.0 * static_cast<double>(rotation_angles - 1);
    const int lo = static_cast<int>(std::floor(q));
    rank[count++] = lo;
    rank[count++] = std::min(lo + 1, rotation_angles - 1);
  }
  std::sort(rank, rank + count);
  int from = 0;
  for (int i = 0; i < count; ++i) {
    const int r = rank[i];
    if (r < from) continue;  // a repeated rank
    double* const end = v + rotation_angles;
    if (r == from) {
      std::iter_swap(v + r, std::min_element(v + r, end));
    } else if (r == rotation_angles - 1) {
      std::iter_swap(v + r, std::max_element(v + from, end));
    } else {
      std::nth_element(v + from, v + r, end);
    }
    from = r + 1;
  }
  for (std::size_t q = 0; q < nn.size(); ++q) out[q] = percentile(values, nn[q]);
}

// Returns RotD's value of a displacement peak `v` of the oscillator of `period`, as PSA; the
// ground's own peak at period 0.
double psa_of(double v, double period, bool ground, bool single) {
  if (ground) return v;
  if (single) {
    const float omega = response::omega_of(narrow(period));
    return wide(narrow((wide(omega) * wide(omega)) * wide(narrow(v))));
  }
  const double omega = response::omega_double(period);
  return (omega * omega) * v;
}

// Writes cell (pair, damping, period index k) from the peaks of its displacement (of the ground
// at period 0) at every angle, NaN where `nan`.
void write_cell(const rotd_plan& plan, std::size_t pair, int damping, int k, double* peaks,
                bool nan, rotd_table& t) {
  const rotd_request& req = plan.req;
  const bool single = plan.single;
  const double period = req.periods[static_cast<std::size_t>(k)];
  const std::size_t i = t.at(static_cast<int>(pair), damping, k);
  const bool ground = single ? narrow(period) == 0.0f : period == 0.0;
  for (int a = 0; a < rotation_angles; ++a) {
    if (nan) peaks[a] = std::nan("");
    if (single) peaks[a] = wide(narrow(peaks[a]));
  }
  const extremes e = extremes_of(peaks);
  t.angle_min[i] = nan ? std::nan("") : static_cast<double>(e.lowest);
  t.angle_max[i] = nan ? std::nan("") : static_cast<double>(e.highest);
  double* const cell = t.rotd.data() + i * static_cast<std::size_t>(t.percentiles);
  percentiles_with(peaks, e, req.percentiles, cell);
  for (int q = 0; q < t.percentiles; ++q) cell[q] = psa_of(cell[q], period, ground, single);
  if (req.angle_peaks) {
    double psa[rotation_angles];
    for (int a = 0; a < rotation_angles; ++a) psa[a] = psa_of(peaks[a], period, ground, single);
    req.angle_peaks(static_cast<int>(pair), damping, k, psa);
  }
}

const angle_table& angles() {
  static const angle_table table;
  return table;
}

// Computes the values of one task's periods.
void run_task(const rotd_plan& plan, const rotd_plan::task_of& task, thread_scratch& scratch,
              rotd_table& t) {
  const rotd_request& req = plan.req;
  const std::size_t p = task.pair;
  if (task.ground) {
    // The ground's own motion, the same at every damping.
    const bool nan =
        !detail::symmetric_hull(plan.x[p], plan.y[p], static_cast<std::size_t>(plan.samples[p]), 1,
                                scratch.work, scratch.ground_hull);
    double ground_peaks[rotation_angles];
    detail::support(scratch.ground_hull, angles().c, angles().s, rotation_angles, ground_peaks);
    for (int d = 0; d < t.dampings; ++d) {
      for (const int k : plan.grid.ground_periods) {
        std::copy(ground_peaks, ground_peaks + rotation_angles, scratch.peaks);
        write_cell(plan, p, d, k, scratch.peaks, nan, t);
      }
    }
    return;
  }
  // The lanes of oscillators, in whole groups of the widest vector.
  const int used = std::min(lanes, plan.grid.oscillators - task.first);
  const int run =
      (used + detail::pair_lane_group - 1) / detail::pair_lane_group * detail::pair_lane_group;
  const double given_dt = req.pairs[p].x.dt;
  const double dt = plan.single ? wide(narrow(given_dt)) : given_dt;
  grow_hulls(plan, p, dt, plan.coefficients[p]->block(task.damping, task.first), run, scratch);
  for (int j = 0; j < used; ++j) {
    const auto lane = static_cast<std::size_t>(j);
    const bool nan = !scratch.finite[lane];
    if (!nan) scratch.polygons[lane].hull(scratch.work, scratch.hull);
    detail::support(scratch.hull, angles().c, angles().s, rotation_angles, scratch.peaks);
    const int k = plan.grid.oscillator_period[static_cast<std::size_t>(task.first + j)];
    write_cell(plan, p, task.damping, k, scratch.peaks, nan, t);
  }
}

}  // namespace

void rotation(int degrees, double& c, double& s) {
  // Reduced to 0° to 45° and quadrant identities, so that 0° and 90° are exact and the values at
  // θ and 90° − θ mirror each other.
  const bool second = degrees >= 90;
  const int phi = second ? degrees - 90 : degrees;
  const bool high = phi > 45;
  const int psi = high ? 90 - phi : phi;
  static const __float128 pi = acosq(static_cast<__float128>(-1));
  const __float128 radians = static_cast<__float128>(psi) * pi / static_cast<__float128>(180);
  const double cos_psi = static_cast<double>(cosq(radians));
  const double sin_psi = static_cast<double>(sinq(radians));
  const double cphi = high ? sin_psi : cos_psi;
  const double sphi = high ? cos_psi : sin_psi;
  c = second ? -sphi : cphi;
  s = second ? cphi : sphi;
}

double percentile(std::span<const double> sorted, double nn) {
  return percentile_of_ranks(sorted.size(), nn, [&](std::size_t r) { return sorted[r]; });
}

void percentiles_of(const double* peaks, std::span<const double> nn, double* out) {
  percentiles_with(peaks, extremes_of(peaks), nn, out);
}

rotd_result compute_rotd(const rotd_request& req) {
  rotd_result out;
  out.error = check(req);
  if (!out.ok()) return out;
  try {
    rotd_table& t = out.values;
    t.pairs = static_cast<int>(req.pairs.size());
    t.dampings = static_cast<int>(req.dampings.size());
    t.periods = static_cast<int>(req.periods.size());
    t.percentiles = static_cast<int>(req.percentiles.size());
    const std::size_t oscillators = static_cast<std::size_t>(t.pairs) *
                                    static_cast<std::size_t>(t.dampings) *
                                    static_cast<std::size_t>(t.periods);
    t.rotd.assign(oscillators * static_cast<std::size_t>(t.percentiles), 0.0);
    t.angle_min.assign(oscillators, 0.0);
    t.angle_max.assign(oscillators, 0.0);
    const rotd_plan plan(req);
    const std::size_t tasks = plan.tasks();
    std::atomic<std::size_t> next{0};
    const int threads = req.threads > 0 ? req.threads : base::processors_available();
    base::run_parallel(std::max(1, std::min<int>(threads, static_cast<int>(tasks))), [&](int) {
      with_scratch([&](thread_scratch& scratch) {
        for (std::size_t task; (task = next.fetch_add(1)) < tasks;) {
          run_task(plan, plan.task(task), scratch, t);
        }
      });
    });
  } catch (const std::bad_alloc&) {
    out = rotd_result{};
    out.error = "out of memory";
  }
  return out;
}

}  // namespace spectra::engine
