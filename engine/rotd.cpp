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

// The samples of `r` in double, padded with zeros to `n`.
std::vector<double> padded(const record& r, int n) {
  std::vector<double> v(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < r.nn; ++i) {
    v[static_cast<std::size_t>(i)] = r.ddy_double != nullptr ? r.ddy_double[i] : wide(r.ddy[i]);
  }
  return v;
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
  for (int j = 0; j < lanes; ++j) {
    if (f.grown[j] < refit_after) continue;
    f.grown[j] = 0;
    set_sides(f.polygon[j], f.sides, j);
  }
}

// Returns the first 64-byte aligned element of `v`.
double* aligned(std::vector<double>& v) {
  const auto address = reinterpret_cast<std::uintptr_t>(v.data());
  return v.data() + (64 - address % 64) % 64 / sizeof(double);
}

// Step coefficients and filters of one block's lanes, aligned for the kernels' loads.
struct alignas(64) block_columns {
  double a11[detail::pair_lanes], a12[detail::pair_lanes], a21[detail::pair_lanes],
      a22[detail::pair_lanes], b11[detail::pair_lanes], b12[detail::pair_lanes],
      b21[detail::pair_lanes], b22[detail::pair_lanes];
  double sides[3 * detail::pair_sides * detail::pair_lanes];
  double far_x[detail::pair_far_points * detail::pair_lanes];
  double far_y[detail::pair_far_points * detail::pair_lanes];
  detail::coefficient_columns steps() const {
    return {a11, a12, a21, a22, b11, b12, b21, b22, nullptr, nullptr};
  }
};

struct angle_table {
  double c[rotation_angles], s[rotation_angles];
  angle_table() {
    for (int a = 0; a < rotation_angles; ++a) rotation(a, c[a], s[a]);
  }
};

// What every thread of one computation reads: the request, its kernel and the samples.
struct rotd_plan {
  const rotd_request& req;
  bool single;
  pair_kernel kernel;
  int blocks;  // of `lanes` periods
  // The samples of each pair in double, the shorter component padded with zeros to the longer,
  // as the single rule reads them under that rule: padded once for all their oscillators.
  std::vector<std::vector<double>> x, y;

  explicit rotd_plan(const rotd_request& r)
      : req(r),
        single(r.mode == precision::single),
        kernel(single ? detail::kernels_of(r.path).pair_single
                      : detail::kernels_of(r.path).pair_double_precision),
        blocks((static_cast<int>(r.periods.size()) + lanes - 1) / lanes),
        x(r.pairs.size()),
        y(r.pairs.size()) {
    for (std::size_t p = 0; p < r.pairs.size(); ++p) {
      const int n = std::max(r.pairs[p].x.nn, r.pairs[p].y.nn);
      x[p] = padded(r.pairs[p].x, n);
      y[p] = padded(r.pairs[p].y, n);
      if (!single) continue;
      for (auto* v : {&x[p], &y[p]}) {
        for (double& s : *v) s = wide(narrow(s));
      }
    }
  }

  std::size_t tasks() const {
    return req.pairs.size() * req.dampings.size() * static_cast<std::size_t>(blocks);
  }

  // One unit of work: the lanes of one block of periods of one pair at one damping.
  struct task_of {
    std::size_t pair;
    int damping;
    int first;  // its first period
  };
  task_of task(std::size_t i) const {
    const auto b = static_cast<std::size_t>(blocks);
    const std::size_t dampings = req.dampings.size();
    return {i / (b * dampings), static_cast<int>(i / b % dampings),
            static_cast<int>(i % b) * lanes};
  }
};

// Scratch space of one thread, allocated once: fresh pages cost more than the arithmetic.
struct thread_scratch {
  std::unique_ptr<block_columns> columns = std::make_unique<block_columns>();
  std::vector<detail::point> work, ground_hull, hull;
  std::vector<detail::inner_polygon> polygons = std::vector<detail::inner_polygon>(lanes);
  std::vector<char> finite = std::vector<char>(lanes);
  std::vector<int> grown = std::vector<int>(lanes);
  std::vector<double> boxes, states;
  double peaks[rotation_angles], sorted[rotation_angles];
};

// Sets the step coefficients of each lane from its period, damping `h` and `dt`.
void set_coefficients(block_columns& b, const double* lane_period, double h, double dt,
                      bool single) {
  for (int j = 0; j < lanes; ++j) {
    double c[8];
    if (single) {
      const float pf = narrow(lane_period[j]);
      // Period 0 lanes are never read; any finite coefficients do.
      const float w = pf > 0 ? response::omega_of(pf) : 1.0f;
      const response::single_coefficients k =
          response::compute_single_coefficients(narrow(h), w, narrow(dt));
      const float values[] = {k.a11, k.a12, k.a21, k.a22, k.b11, k.b12, k.b21, k.b22};
      for (int v = 0; v < 8; ++v) c[v] = wide(values[v]);
    } else {
      const double w = lane_period[j] > 0 ? response::omega_double(lane_period[j]) : 1.0;
      const response::double_coefficients k = response::compute_double_coefficients(h, w, dt);
      const double values[] = {k.a11, k.a12, k.a21, k.a22, k.b11, k.b12, k.b21, k.b22};
      std::copy(values, values + 8, c);
    }
    b.a11[j] = c[0], b.a12[j] = c[1], b.a21[j] = c[2], b.a22[j] = c[3];
    b.b11[j] = c[4], b.b12[j] = c[5], b.b21[j] = c[6], b.b22[j] = c[7];
  }
}

// Returns the starting velocity of a component whose first sample is `g0`: vel(1) as the
// one-oscillator recurrences store it under `initial`.
double starting_velocity(double g0, double dt, bool single, start initial) {
  if (initial != start::legacy) return 0.0;
  return single ? wide(narrow(-(g0 * dt))) : -(g0 * dt);
}

// Starts each lane's inner polygon from the far points of the first pass, and the octagon
// inside it.
void start_polygons(thread_scratch& scratch) {
  block_columns& b = *scratch.columns;
  for (int j = 0; j < lanes; ++j) {
    detail::point far[detail::pair_far_points];
    for (int k = 0; k < detail::pair_far_points; ++k) {
      far[k] = {b.far_x[k * lanes + j], b.far_y[k * lanes + j]};
    }
    const auto lane = static_cast<std::size_t>(j);
    scratch.polygons[lane] = detail::inner_polygon(far);
    set_sides(scratch.polygons[lane], b.sides, j);
    scratch.finite[lane] = 1;
    scratch.grown[lane] = 0;
  }
}

// Runs the kernel's two passes over the lanes, whose step coefficients are set: the first finds
// each lane's far points, from which its polygon and octagon start; the second grows each
// polygon into the hull of the lane's trajectory (scratch.finite[j] cleared where it is not
// finite).
void grow_hulls(const rotd_plan& plan, std::size_t p, double dt, thread_scratch& scratch) {
  const double* const gx = plan.x[p].data();
  const double* const gy = plan.y[p].data();
  const int nn = static_cast<int>(plan.x[p].size());
  const int extra = plan.req.tail == 0.0 ? 0 : response::tail_samples(plan.req.tail, dt);
  block_columns& b = *scratch.columns;
  const int tiles = (nn + extra - 2) / tile_samples + 1;
  // 64-byte aligned for the kernels' loads: 8 doubles more to move the start.
  scratch.boxes.resize(static_cast<std::size_t>(4 * tiles * lanes + 8));
  scratch.states.resize(static_cast<std::size_t>(4 * tiles * lanes + 8));
  detail::pair_job job{.c = b.steps(),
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
                       .box = aligned(scratch.boxes),
                       .state = aligned(scratch.states),
                       .context = nullptr};
  plan.kernel(job);
  start_polygons(scratch);
  lane_filters filters{scratch.polygons.data(), scratch.finite.data(), scratch.grown.data(),
                       b.sides};
  job.second = true;
  job.sink = take_points;
  job.refresh = refresh_filters;
  job.context = &filters;
  plan.kernel(job);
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

// Writes the values of lane j, period index k, from its hull (the ground's own at period 0).
void write_lane(const rotd_plan& plan, const rotd_plan::task_of& task, int j, int k,
                thread_scratch& scratch, rotd_table& t) {
  static const angle_table angles;
  const rotd_request& req = plan.req;
  const bool single = plan.single;
  const double period = req.periods[static_cast<std::size_t>(k)];
  const std::size_t i = t.at(static_cast<int>(task.pair), task.damping, k);
  const bool ground = single ? narrow(period) == 0.0f : period == 0.0;
  const std::vector<double>& x = plan.x[task.pair];
  const std::vector<double>& y = plan.y[task.pair];
  // The ground's own motion at period 0; the oscillator's displacements otherwise.
  bool nan = !scratch.finite[static_cast<std::size_t>(j)];
  if (ground) {
    nan =
        !detail::symmetric_hull(x.data(), y.data(), x.size(), 1, scratch.work, scratch.ground_hull);
  }
  if (!ground && !nan)
    scratch.polygons[static_cast<std::size_t>(j)].hull(scratch.work, scratch.hull);
  double* const peaks = scratch.peaks;
  double* const sorted = scratch.sorted;
  detail::support(ground ? scratch.ground_hull : scratch.hull, angles.c, angles.s, rotation_angles,
                  peaks);
  for (int a = 0; a < rotation_angles; ++a) {
    if (nan) peaks[a] = std::nan("");
    if (single) peaks[a] = wide(narrow(peaks[a]));
  }
  std::copy(peaks, peaks + rotation_angles, sorted);
  std::sort(sorted, sorted + rotation_angles);
  const double* lowest = std::min_element(peaks, peaks + rotation_angles);
  const double* highest = std::max_element(peaks, peaks + rotation_angles);
  t.angle_min[i] = nan ? std::nan("") : static_cast<double>(lowest - peaks);
  t.angle_max[i] = nan ? std::nan("") : static_cast<double>(highest - peaks);
  const std::span<const double> ascending(sorted, rotation_angles);
  for (int q = 0; q < t.percentiles; ++q) {
    const double v = percentile(ascending, req.percentiles[static_cast<std::size_t>(q)]);
    t.rotd[i * static_cast<std::size_t>(t.percentiles) + static_cast<std::size_t>(q)] =
        psa_of(v, period, ground, single);
  }
  if (req.angle_peaks) {
    double psa[rotation_angles];
    for (int a = 0; a < rotation_angles; ++a) psa[a] = psa_of(peaks[a], period, ground, single);
    req.angle_peaks(static_cast<int>(task.pair), task.damping, k, psa);
  }
}

// Computes the values of one task's periods.
void run_task(const rotd_plan& plan, const rotd_plan::task_of& task, thread_scratch& scratch,
              rotd_table& t) {
  const rotd_request& req = plan.req;
  double lane_period[lanes];
  for (int j = 0; j < lanes; ++j) {
    // Lanes past the last period repeat it and are dropped.
    lane_period[j] = req.periods[static_cast<std::size_t>(std::min(task.first + j, t.periods - 1))];
  }
  const double given_dt = req.pairs[task.pair].x.dt;
  const double dt = plan.single ? wide(narrow(given_dt)) : given_dt;
  set_coefficients(*scratch.columns, lane_period,
                   req.dampings[static_cast<std::size_t>(task.damping)], dt, plan.single);
  grow_hulls(plan, task.pair, dt, scratch);
  for (int j = 0; j < lanes && task.first + j < t.periods; ++j) {
    write_lane(plan, task, j, task.first + j, scratch, t);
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
  const double q = nn / 100.0 * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(q));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = q - static_cast<double>(lo);
  if (frac == 0.0) return sorted[lo];
  return sorted[lo] + frac * (sorted[hi] - sorted[lo]);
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
      thread_scratch scratch;
      for (std::size_t task; (task = next.fetch_add(1)) < tasks;) {
        run_task(plan, plan.task(task), scratch, t);
      }
    });
  } catch (const std::bad_alloc&) {
    out = rotd_result{};
    out.error = "out of memory";
  }
  return out;
}

}  // namespace spectra::engine
