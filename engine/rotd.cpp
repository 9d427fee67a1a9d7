// Orientation-independent spectra of pairs of horizontal components.
#include "engine/rotd.h"

#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "base/parallel.h"
#include "engine/hull.h"
#include "engine/oscillator.h"
#include "response/sweep.h"

namespace spectra::engine {

namespace {

constexpr int lanes = 8;  // oscillators integrated at once, one period each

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

// Returns sample m of a record followed by its zeros.
template <class S>
S sample(const S* ddy, int nn, int m) {
  return m < nn ? ddy[m] : S(0);
}

// Integrates the displacements of both components under `lanes` oscillators of damping h, one
// per period, in double, as detail::integrate_double does for each; dis[m * lanes + j] is lane
// j's displacement at sample m. The lanes are independent, so the compiler vectorises the inner
// loops without changing any operation.
// Compiled for AVX-512 and AVX2 too, picked at run time: the same operations, none fused
// (-ffp-contract=off), so the same bits on every path.
__attribute__((target_clones("avx512f", "avx2", "default"))) void integrate_double_block(
    double h, const double* period, double dt, const double* ax, const double* ay, int nn, int tail,
    start initial, double* dis_x, double* dis_y) {
  double a11[lanes], a12[lanes], a21[lanes], a22[lanes], b11[lanes], b12[lanes], b21[lanes],
      b22[lanes];
  for (int j = 0; j < lanes; ++j) {
    // Period 0 lanes are never read; any finite coefficients do.
    const double w = period[j] > 0 ? detail::omega_double(period[j]) : 1.0;
    const detail::double_coefficients c = detail::compute_double_coefficients(h, w, dt);
    a11[j] = c.a11, a12[j] = c.a12, a21[j] = c.a21, a22[j] = c.a22;
    b11[j] = c.b11, b12[j] = c.b12, b21[j] = c.b21, b22[j] = c.b22;
  }
  double x[lanes] = {}, dx[lanes] = {}, y[lanes] = {}, dy[lanes] = {};
  if (initial == start::legacy && nn > 0) {
    for (int j = 0; j < lanes; ++j) {
      dx[j] = -(ax[0] * dt);
      dy[j] = -(ay[0] * dt);
    }
  }
  for (int j = 0; j < lanes; ++j) dis_x[j] = dis_y[j] = 0.0;
  const int samples = nn + tail;
  for (int m = 1; m < samples; ++m) {
    const double gxm = sample(ax, nn, m), gxf = sample(ax, nn, m - 1);
    const double gym = sample(ay, nn, m), gyf = sample(ay, nn, m - 1);
    double* const out_x = dis_x + static_cast<std::size_t>(m) * lanes;
    double* const out_y = dis_y + static_cast<std::size_t>(m) * lanes;
    for (int j = 0; j < lanes; ++j) {
      const double xn = ((a12[j] * dx[j] + a11[j] * x[j]) + b12[j] * gxm) + b11[j] * gxf;
      dx[j] = ((a22[j] * dx[j] + a21[j] * x[j]) + b22[j] * gxm) + b21[j] * gxf;
      x[j] = xn;
      out_x[j] = xn;
      const double yn = ((a12[j] * dy[j] + a11[j] * y[j]) + b12[j] * gym) + b11[j] * gyf;
      dy[j] = ((a22[j] * dy[j] + a21[j] * y[j]) + b22[j] * gym) + b21[j] * gyf;
      y[j] = yn;
      out_y[j] = yn;
    }
  }
}

// The same under the single rule, as detail::integrate_single does for each lane: every value is
// a single, every formula evaluated in double from single operands and rounded once.
__attribute__((target_clones("avx512f", "avx2", "default"))) void integrate_single_block(
    double h, const double* period, double dt, const float* ax, const float* ay, int nn, int tail,
    start initial, double* dis_x, double* dis_y) {
  float a11[lanes], a12[lanes], a21[lanes], a22[lanes], b11[lanes], b12[lanes], b21[lanes],
      b22[lanes];
  const float hf = narrow(h), dtf = narrow(dt);
  for (int j = 0; j < lanes; ++j) {
    const float pf = narrow(period[j]);
    const float w = pf > 0 ? response::omega_of(pf) : 1.0f;
    const response::detail::coefficients c = response::detail::compute_coefficients(hf, w, dtf);
    a11[j] = c.a11, a12[j] = c.a12, a21[j] = c.a21, a22[j] = c.a22;
    b11[j] = c.b11, b12[j] = c.b12, b21[j] = c.b21, b22[j] = c.b22;
  }
  float x[lanes] = {}, dx[lanes] = {}, y[lanes] = {}, dy[lanes] = {};
  if (initial == start::legacy && nn > 0) {
    for (int j = 0; j < lanes; ++j) {
      dx[j] = narrow(-(wide(ax[0]) * wide(dtf)));
      dy[j] = narrow(-(wide(ay[0]) * wide(dtf)));
    }
  }
  for (int j = 0; j < lanes; ++j) dis_x[j] = dis_y[j] = 0.0;
  const int samples = nn + tail;
  for (int m = 1; m < samples; ++m) {
    const double gxm = wide(sample(ax, nn, m)), gxf = wide(sample(ax, nn, m - 1));
    const double gym = wide(sample(ay, nn, m)), gyf = wide(sample(ay, nn, m - 1));
    double* const out_x = dis_x + static_cast<std::size_t>(m) * lanes;
    double* const out_y = dis_y + static_cast<std::size_t>(m) * lanes;
    for (int j = 0; j < lanes; ++j) {
      const float xn =
          narrow(((wide(a12[j]) * wide(dx[j]) + wide(a11[j]) * wide(x[j])) + wide(b12[j]) * gxm) +
                 wide(b11[j]) * gxf);
      dx[j] =
          narrow(((wide(a22[j]) * wide(dx[j]) + wide(a21[j]) * wide(x[j])) + wide(b22[j]) * gxm) +
                 wide(b21[j]) * gxf);
      x[j] = xn;
      out_x[j] = wide(xn);
      const float yn =
          narrow(((wide(a12[j]) * wide(dy[j]) + wide(a11[j]) * wide(y[j])) + wide(b12[j]) * gym) +
                 wide(b11[j]) * gyf);
      dy[j] =
          narrow(((wide(a22[j]) * wide(dy[j]) + wide(a21[j]) * wide(y[j])) + wide(b22[j]) * gym) +
                 wide(b21[j]) * gyf);
      y[j] = yn;
      out_y[j] = wide(yn);
    }
  }
}

struct angle_table {
  double c[rotation_angles], s[rotation_angles];
  angle_table() {
    for (int a = 0; a < rotation_angles; ++a) rotation(a, c[a], s[a]);
  }
};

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
    const bool single = req.mode == precision::single;
    static const angle_table angles;

    // Each pair padded once, for all its oscillators.
    std::vector<std::vector<double>> samples_x(req.pairs.size()), samples_y(req.pairs.size());
    for (std::size_t p = 0; p < req.pairs.size(); ++p) {
      const int n = std::max(req.pairs[p].x.nn, req.pairs[p].y.nn);
      samples_x[p] = padded(req.pairs[p].x, n);
      samples_y[p] = padded(req.pairs[p].y, n);
    }

    // The samples as the single rule reads them.
    std::vector<std::vector<float>> rounded_x(req.pairs.size()), rounded_y(req.pairs.size());
    if (single) {
      for (std::size_t p = 0; p < req.pairs.size(); ++p) {
        for (auto* v : {&samples_x[p], &samples_y[p]}) {
          for (double& s : *v) s = wide(narrow(s));
        }
        rounded_x[p].assign(samples_x[p].begin(), samples_x[p].end());
        rounded_y[p].assign(samples_y[p].begin(), samples_y[p].end());
      }
    }

    const int blocks = (t.periods + lanes - 1) / lanes;
    const std::size_t tasks = static_cast<std::size_t>(t.pairs) *
                              static_cast<std::size_t>(t.dampings) *
                              static_cast<std::size_t>(blocks);
    std::atomic<std::size_t> next{0};
    const int threads = req.threads > 0 ? req.threads : base::processors_available();
    base::run_parallel(std::max(1, std::min<int>(threads, static_cast<int>(tasks))), [&](int) {
      // Scratch space of one thread, allocated once: fresh pages cost more than the arithmetic.
      std::vector<double> dis_x, dis_y;
      std::vector<detail::point> work, ground_hull;
      std::vector<std::vector<detail::point>> hulls;
      std::vector<char> finite;
      double peaks[rotation_angles], sorted[rotation_angles];
      for (std::size_t task; (task = next.fetch_add(1)) < tasks;) {
        const auto block = static_cast<int>(task % static_cast<std::size_t>(blocks));
        const auto d = static_cast<int>(task / static_cast<std::size_t>(blocks) %
                                        static_cast<std::size_t>(t.dampings));
        const auto p =
            task / (static_cast<std::size_t>(blocks) * static_cast<std::size_t>(t.dampings));
        const double h = req.dampings[static_cast<std::size_t>(d)];
        const int first = block * lanes;
        double lane_period[lanes];
        for (int j = 0; j < lanes; ++j) {
          // Lanes past the last period repeat it and are dropped.
          lane_period[j] =
              req.periods[static_cast<std::size_t>(std::min(first + j, t.periods - 1))];
        }
        const int nn = static_cast<int>(samples_x[p].size());
        const double dt = single ? wide(narrow(req.pairs[p].x.dt)) : req.pairs[p].x.dt;
        const int extra = req.tail == 0.0 ? 0 : detail::tail_samples(req.tail, dt);
        const auto n = static_cast<std::size_t>(nn) + static_cast<std::size_t>(extra);
        dis_x.resize(n * lanes);
        dis_y.resize(n * lanes);
        if (single) {
          integrate_single_block(h, lane_period, dt, rounded_x[p].data(), rounded_y[p].data(), nn,
                                 extra, req.initial, dis_x.data(), dis_y.data());
        } else {
          integrate_double_block(h, lane_period, dt, samples_x[p].data(), samples_y[p].data(), nn,
                                 extra, req.initial, dis_x.data(), dis_y.data());
        }
        // The hulls of the eight displacement trajectories, in one pass over them.
        detail::symmetric_hulls(dis_x.data(), dis_y.data(), n, lanes, work, hulls, finite);
        for (int j = 0; j < lanes && first + j < t.periods; ++j) {
          const int k = first + j;
          const double period = lane_period[j];
          const std::size_t i = t.at(static_cast<int>(p), d, k);
          const bool ground = single ? narrow(period) == 0.0f : period == 0.0;
          // The ground's own motion at period 0; the oscillator's displacements otherwise.
          bool nan = !finite[static_cast<std::size_t>(j)];
          if (ground) {
            nan = !detail::symmetric_hull(samples_x[p].data(), samples_y[p].data(),
                                          samples_x[p].size(), 1, work, ground_hull);
          }
          const std::vector<detail::point>& hull =
              ground ? ground_hull : hulls[static_cast<std::size_t>(j)];
          for (int a = 0; a < rotation_angles; ++a) {
            const double v = nan ? std::nan("") : detail::support(hull, angles.c[a], angles.s[a]);
            peaks[a] = single ? wide(narrow(v)) : v;
          }
          std::copy(peaks, peaks + rotation_angles, sorted);
          std::sort(sorted, sorted + rotation_angles);
          const double* lowest = std::min_element(peaks, peaks + rotation_angles);
          const double* highest = std::max_element(peaks, peaks + rotation_angles);
          t.angle_min[i] = nan ? std::nan("") : static_cast<double>(lowest - peaks);
          t.angle_max[i] = nan ? std::nan("") : static_cast<double>(highest - peaks);
          for (int q = 0; q < t.percentiles; ++q) {
            const double v = percentile(sorted, req.percentiles[static_cast<std::size_t>(q)]);
            double psa = v;
            if (!ground) {
              if (single) {
                const float omega = response::omega_of(narrow(period));
                psa = wide(narrow((wide(omega) * wide(omega)) * wide(narrow(v))));
              } else {
                const double omega = detail::omega_double(period);
                psa = (omega * omega) * v;
              }
            }
            t.rotd[i * static_cast<std::size_t>(t.percentiles) + static_cast<std::size_t>(q)] = psa;
          }
        }
      }
    });
  } catch (const std::bad_alloc&) {
    out = rotd_result{};
    out.error = "out of memory";
  }
  return out;
}

}  // namespace spectra::engine
