// Ground-motion measures of records in one pass over their samples, RotDnn of the ground motion of
// pairs from the hulls of their trajectories, and GMRotD50 / GMRotI50 from the oscillators of RotD.
#include "engine/measures.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "base/parallel.h"
#include "engine/hull.h"
#include "response/oscillator.h"

namespace spectra::engine {
namespace {

// 5 cm/s2 and 0.025 g, the thresholds of CAV5 and CAVSTD.
constexpr double cav5_threshold_cm_s2 = 5.0;
constexpr double cavstd_threshold_g = 0.025;
constexpr double standard_gravity = 9.80665;
constexpr double pi = 3.141592653589793;

// The Husid levels of each duration.
struct levels {
  double from, to;
};

levels levels_of(measure m) {
  switch (m) {
    case measure::d5_75:
      return {0.05, 0.75};
    case measure::d5_95:
      return {0.05, 0.95};
    default:
      break;
  }
  return {0.20, 0.80};
}

double sample(const record& rec, int i) {
  return rec.ddy_double != nullptr ? rec.ddy_double[i] : static_cast<double>(rec.ddy[i]);
}

// Returns the time at which the Husid curve `husid` (husid[0] = 0, non-decreasing) first reaches
// `level` of its last value, interpolated linearly between samples.
double crossing(const std::vector<double>& husid, double dt, double level) {
  const double target = level * husid.back();
  // The first sample at or above the target; the one before it is below.
  const auto at = std::lower_bound(husid.begin(), husid.end(), target);
  const auto i = static_cast<std::size_t>(at - husid.begin());
  if (i == 0) return 0.0;
  const double below = husid[i - 1];
  return (static_cast<double>(i - 1) + (target - below) / (husid[i] - below)) * dt;
}

// Returns the index of the 1-s window of sample i, at time i dt: the margin of 1e-9 s puts a
// sample that a decimal interval places on a whole second (200 × 0.005 s) into the window that
// starts there. Non-decreasing in i: each operation rounds monotonically.
long window_of(int i, double dt) {
  return static_cast<long>(std::floor(static_cast<double>(i) * dt + 1e-9));
}

// Returns the first sample after `start` (below n) in a later window than `start`'s, or n; from a
// guess, then by window_of itself, so that the boundaries are those of a sample-by-sample test.
int window_end(int start, int n, double dt) {
  const long w = window_of(start, dt);
  const double guess = std::clamp(static_cast<double>(w + 1) / dt, static_cast<double>(start) + 1,
                                  static_cast<double>(n));
  int i = static_cast<int>(guess);
  while (i > start + 1 && window_of(i - 1, dt) != w) --i;
  while (i < n && window_of(i, dt) == w) ++i;
  return i;
}

// Samples the pass takes at a time: their terms stay in the first-level cache.
constexpr int block = 256;

// Scratch space of one thread.
struct scratch {
  std::vector<double> husid;
  double a[block + 1];  // samples i0 - 1 to i0 + block - 1
  double tv[block], te[block], seg[block], t5[block], v[block], d[block];
};

// Returns the largest |x[j]|, j in [from, to), ignoring NaN: max is exact, so that any order of
// the comparisons gives the one value; eight at a time in independent chains.
template <class T>
double peak_of(const T* x, int from, int to) {
  int j = from;
  double peak = 0.0;
#ifdef __SSE2__
  __m128d p[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  for (; j + 8 <= to; j += 8) {
    __m128d a[4];
    if constexpr (std::is_same_v<T, double>) {
      for (int l = 0; l < 4; ++l) a[l] = _mm_loadu_pd(x + j + 2 * l);
    } else {
      const __m128 f0 = _mm_loadu_ps(x + j), f1 = _mm_loadu_ps(x + j + 4);
      a[0] = _mm_cvtps_pd(f0);
      a[1] = _mm_cvtps_pd(_mm_movehl_ps(f0, f0));
      a[2] = _mm_cvtps_pd(f1);
      a[3] = _mm_cvtps_pd(_mm_movehl_ps(f1, f1));
    }
    // max_pd(a, p) is a > p ? a : p: p where a is NaN.
    for (int l = 0; l < 4; ++l) p[l] = _mm_max_pd(_mm_and_pd(a[l], magnitude), p[l]);
  }
  double lanes[8];
  for (int l = 0; l < 4; ++l) _mm_storeu_pd(lanes + 2 * l, p[l]);
  for (const double m : lanes) peak = peak < m ? m : peak;
#endif
  for (; j < to; ++j) {
    const double m = std::fabs(static_cast<double>(x[j]));
    peak = peak < m ? m : peak;
  }
  return peak;
}

// The running sums of the pass: velocity, displacement, energy, CAV, CAV5 and the open window's
// CAV.
struct running_sums {
  double v = 0.0, d = 0.0, energy = 0.0, cav = 0.0, cav_5 = 0.0, window_cav = 0.0;
};

// Adds the terms j to to - 1 of a block to `r`, in sample order, with the velocity, displacement
// and energy after each. Not inlined: within it the sums stay in registers, while in the caller,
// whose calls lose every vector register, the compiler keeps them in memory.
[[gnu::noinline]] void scan(running_sums& r, scratch& s, double* husid, int j, int to,
                            double half_dt) {
  double v = r.v, d = r.d, energy = r.energy, cav = r.cav, cav_5 = r.cav_5, window = r.window_cav;
  for (; j < to; ++j) {
    const double v1 = v + s.tv[j];
    d = d + half_dt * (v + v1);
    v = v1;
    s.v[j] = v;
    s.d[j] = d;
    energy = energy + s.te[j];
    husid[j] = energy;
    cav = cav + s.seg[j];
    cav_5 = cav_5 + s.t5[j];
    // The segment from sample i - 1 belongs to that sample's window.
    window = window + s.seg[j];
  }
  r = {v, d, energy, cav, cav_5, window};
}

// Computes the measures of `rec` into `out`, in the order of `names`. Block by block: the terms of
// each sum element by element first, then the sums in sample order, one chain each, then the
// peaks; every value is that of the sample-by-sample recurrences.
void measure_record(const record& rec, std::span<const measure> names, double to_si, double cav5,
                    double cavstd, scratch& s, double* out) {
  const int n = rec.nn;
  const double dt = rec.dt;
  const double half_dt = 0.5 * dt;
  double pgv = 0.0, pgd = 0.0, cav_std = 0.0;
  running_sums sums;
  // The open window of CAVSTD: its end (the next window's first sample) and peak.
  int window_next = window_end(0, n, dt);
  double window_peak = rec.ddy_double != nullptr ? peak_of(rec.ddy_double, 0, window_next)
                                                 : peak_of(rec.ddy, 0, window_next);
  // The windows cover the record: its peak is theirs.
  double pga = window_peak;
  s.husid.resize(static_cast<std::size_t>(n));
  double* const husid = s.husid.data();
  husid[0] = 0.0;
  for (int i0 = 1; i0 < n; i0 += block) {
    const int m = std::min(block, n - i0);
    if (rec.ddy_double != nullptr) {
      std::copy(rec.ddy_double + i0 - 1, rec.ddy_double + i0 + m, s.a);
    } else {
      for (int j = 0; j <= m; ++j) s.a[j] = static_cast<double>(rec.ddy[i0 - 1 + j]);
    }
    for (int j = 0; j < m; ++j) {
      const double a0 = s.a[j], a1 = s.a[j + 1];
      s.tv[j] = half_dt * (a0 + a1);
      s.te[j] = half_dt * (a0 * a0 + a1 * a1);
      const double m0 = std::fabs(a0), m1 = std::fabs(a1);
      s.seg[j] = half_dt * (m0 + m1);
      s.t5[j] = half_dt * ((m0 >= cav5 ? m0 : 0.0) + (m1 >= cav5 ? m1 : 0.0));
    }
    for (int j = 0; j < m;) {
      // Up to the end of the open window or of the block.
      const int to = window_next - i0 < m ? window_next - i0 + 1 : m;
      scan(sums, s, husid + i0, j, to, half_dt);
      j = to;
      if (i0 + j - 1 == window_next) {
        if (window_peak >= cavstd) cav_std = cav_std + sums.window_cav;
        sums.window_cav = 0.0;
        const int from = window_next;
        window_next = window_end(from, n, dt);
        window_peak = rec.ddy_double != nullptr ? peak_of(rec.ddy_double, from, window_next)
                                                : peak_of(rec.ddy, from, window_next);
        pga = std::max(pga, window_peak);
      }
    }
    pgv = std::max(pgv, peak_of(s.v, 0, m));
    pgd = std::max(pgd, peak_of(s.d, 0, m));
  }
  if (window_peak >= cavstd) cav_std = cav_std + sums.window_cav;
  // A NaN, once in v or d, stays to the end, and the sample-by-sample peak is then |NaN|.
  if (std::isnan(sums.v)) pgv = std::fabs(sums.v);
  if (std::isnan(sums.d)) pgd = std::fabs(sums.d);
  const double energy = sums.energy, cav = sums.cav, cav_5 = sums.cav_5;

  for (std::size_t k = 0; k < names.size(); ++k) {
    double value = 0.0;
    switch (names[k]) {
      case measure::pga:
        value = pga;
        break;
      case measure::pgv:
        value = pgv;
        break;
      case measure::pgd:
        value = pgd;
        break;
      case measure::ia:
        value = pi / (2.0 * standard_gravity) * (energy * (to_si * to_si));
        break;
      case measure::d5_75:
      case measure::d5_95:
      case measure::d20_80: {
        const levels l = levels_of(names[k]);
        value = crossing(s.husid, dt, l.to) - crossing(s.husid, dt, l.from);
        break;
      }
      case measure::cav:
        value = cav;
        break;
      case measure::cav5:
        value = cav_5;
        break;
      case measure::cavstd:
        value = cav_std;
        break;
    }
    out[k] = value;
  }
}

// Runs work(unit, thread) for every unit on up to `threads` threads.
template <class F>
void for_units(int threads, std::size_t units, const F& work) {
  if (units == 0) return;
  std::atomic<std::size_t> next{0};
  const int count =
      std::max(1, std::min<int>(threads > 0 ? threads : base::processors_available(),
                                static_cast<int>(std::min<std::size_t>(units, 4096))));
  base::run_parallel(count, [&](int thread) {
    for (std::size_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
      work(u, thread);
    }
  });
}

// Returns the integral of the samples from rest, trapezoidal, as measure_record takes it.
void integrate(const std::vector<double>& a, double dt, std::vector<double>& v) {
  const double half_dt = 0.5 * dt;
  v.resize(a.size());
  if (a.empty()) return;
  v[0] = 0.0;
  for (std::size_t i = 1; i < a.size(); ++i) v[i] = v[i - 1] + half_dt * (a[i - 1] + a[i]);
}

// Returns the index of the first sample of p[0] to p[n - 1] that is not finite, or n: blocks
// tested without a branch a sample, in integer operations the compiler makes vector code of, and
// the one found sample by sample.
template <class T>
int first_not_finite(const T* p, int n) {
  using bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  constexpr int mantissa = std::numeric_limits<T>::digits - 1;
  constexpr bits exponent = ((bits{1} << (sizeof(T) * 8 - 1)) - 1) & ~((bits{1} << mantissa) - 1);
  constexpr bits top = bits{1} << (sizeof(T) * 8 - 1);
  constexpr int samples = 512;
  for (int from = 0; from < n; from += samples) {
    const int to = std::min(n, from + samples);
    // An exponent of all ones (inf, NaN) plus one carries into the sign's place.
    bits carry = 0;
    for (int i = from; i < to; ++i) {
      bits b;
      std::memcpy(&b, p + i, sizeof b);
      carry |= (b & exponent) + (bits{1} << mantissa);
    }
    if ((carry & top) == 0) continue;
    for (int i = from; i < to; ++i) {
      if (!std::isfinite(p[i])) return i;
    }
  }
  return n;
}

std::string record_check(const record& rec) {
  if (rec.nn < 1 || (rec.ddy == nullptr && rec.ddy_double == nullptr)) return "an empty record";
  if (!std::isfinite(rec.dt) || rec.dt <= 0) return "a sampling interval must be above 0 s";
  const int bad = rec.ddy_double != nullptr ? first_not_finite(rec.ddy_double, rec.nn)
                                            : first_not_finite(rec.ddy, rec.nn);
  if (bad < rec.nn) return "sample " + std::to_string(bad + 1) + " is not a finite number";
  return {};
}

}  // namespace

namespace {

std::optional<base::quantity> quantity_of(measure_unit m) {
  switch (m) {
    case measure_unit::acceleration:
      return base::quantity::acceleration;
    case measure_unit::velocity:
      return base::quantity::velocity;
    case measure_unit::displacement:
      return base::quantity::displacement;
    case measure_unit::seconds:
    case measure_unit::metres_per_second:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::string_view column_unit(measure_unit m, std::optional<base::unit> u) {
  if (m == measure_unit::seconds) return "s";
  if (m == measure_unit::metres_per_second) return "m_s";
  if (!u) return {};
  return base::column_unit(*u, *quantity_of(m));
}

double factor_of(const base::factors& f, measure_unit m) {
  const std::optional<base::quantity> q = quantity_of(m);
  return q ? base::factor_of(f, *q) : 1.0;
}

std::optional<measure> find_measure(std::string_view name) {
  for (const measure_kind& k : measure_kinds) {
    if (k.name == name) return k.id;
  }
  return std::nullopt;
}

std::optional<pair_measure> find_pair_measure(std::string_view name) {
  if (name == "gmrotd50") return pair_measure{pair_measure::kind::gmrotd50};
  if (name == "gmroti50") return pair_measure{pair_measure::kind::gmroti50};
  if (!name.starts_with("rotd")) return std::nullopt;
  const std::size_t bar = name.find('_');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view number = name.substr(4, bar - 4), what = name.substr(bar + 1);
  pair_measure m;
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), m.percentile);
  if (ec != std::errc() || end != number.data() + number.size() || number.empty() ||
      number.front() == '-' || !(m.percentile >= 0.0 && m.percentile <= 100.0)) {
    return std::nullopt;
  }
  if (what == "pga") {
    m.motion = ground_motion::acceleration;
  } else if (what == "pgv") {
    m.motion = ground_motion::velocity;
  } else if (what == "pgd") {
    m.motion = ground_motion::displacement;
  } else {
    return std::nullopt;
  }
  return m;
}

measure_unit unit_of(const pair_measure& m) {
  if (m.what != pair_measure::kind::rotd) return measure_unit::acceleration;
  switch (m.motion) {
    case ground_motion::acceleration:
      return measure_unit::acceleration;
    case ground_motion::velocity:
      return measure_unit::velocity;
    case ground_motion::displacement:
      break;
  }
  return measure_unit::displacement;
}

std::string measure_names(std::string_view separator) {
  std::string out;
  for (const measure_kind& k : measure_kinds) {
    if (!out.empty()) out += separator;
    out += k.name;
  }
  return out;
}

std::string measures_refusal(const record& rec, std::span<const measure> names) {
  std::string why = record_check(rec);
  if (!why.empty()) return why;
  if (std::none_of(names.begin(), names.end(), is_duration)) return {};
  if (rec.nn < duration_samples) {
    return "a record of 1 sample is too short for a significant duration";
  }
  for (int i = 0; i < rec.nn; ++i) {
    if (sample(rec, i) != 0.0) return {};
  }
  return "a record of zeros has no significant duration (its Arias intensity is 0)";
}

measures_result compute_measures(const measures_request& req) {
  measures_result out;
  for (const measure m : req.names) {
    if (kind_of(m).needs_unit && !req.unit) {
      out.error = std::string(kind_of(m).name) + " needs the unit of the records";
      return out;
    }
  }
  for (std::size_t r = 0; r < req.records.size(); ++r) {
    const std::string why = measures_refusal(req.records[r], req.names);
    if (!why.empty()) {
      out.error = "record " + std::to_string(r + 1) + ": " + why;
      return out;
    }
  }
  try {
    measures_table& t = out.values;
    t.records = static_cast<int>(req.records.size());
    t.measures = static_cast<int>(req.names.size());
    t.values.assign(static_cast<std::size_t>(t.records) * static_cast<std::size_t>(t.measures),
                    0.0);
    // Factors from the records' unit: to m/s2, and the thresholds in that unit.
    double to_si = 1.0, cav5 = 0.0, cavstd = 0.0;
    if (req.unit) {
      to_si = base::conversion(*req.unit, base::unit::m_s2).acceleration;
      cav5 = cav5_threshold_cm_s2 * base::conversion(base::unit::cm_s2, *req.unit).acceleration;
      cavstd = cavstd_threshold_g * base::conversion(base::unit::g, *req.unit).acceleration;
    }
    const int threads = req.threads > 0 ? req.threads : base::processors_available();
    std::vector<scratch> scratches(static_cast<std::size_t>(std::max(threads, 1)));
    std::atomic<bool> short_of_memory{false};
    for_units(threads, req.records.size(), [&](std::size_t r, int thread) {
      try {
        measure_record(req.records[r], req.names, to_si, cav5, cavstd,
                       scratches[static_cast<std::size_t>(thread)],
                       t.values.data() + t.at(static_cast<int>(r), 0));
      } catch (const std::bad_alloc&) {
        short_of_memory = true;
      }
    });
    if (short_of_memory) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    out = measures_result{};
    out.error = "out of memory";
  }
  return out;
}

ground_rotd_result compute_ground_rotd(const ground_rotd_request& req) {
  ground_rotd_result out;
  for (std::size_t p = 0; p < req.pairs.size(); ++p) {
    for (const record* r : {&req.pairs[p].x, &req.pairs[p].y}) {
      const std::string why = record_check(*r);
      if (!why.empty()) {
        out.error = "pair " + std::to_string(p + 1) + ": " + why;
        return out;
      }
    }
    if (req.pairs[p].x.dt != req.pairs[p].y.dt) {
      out.error = "pair " + std::to_string(p + 1) +
                  ": the two components differ in their sampling interval";
      return out;
    }
  }
  for (const double q : req.percentiles) {
    if (!(q >= 0.0 && q <= 100.0)) {
      out.error = "a percentile must be from 0 to 100";
      return out;
    }
  }
  try {
    ground_rotd_table& t = out.values;
    t.pairs = static_cast<int>(req.pairs.size());
    t.percentiles = static_cast<int>(req.percentiles.size());
    t.values.assign(static_cast<std::size_t>(t.pairs) * 3 * static_cast<std::size_t>(t.percentiles),
                    0.0);
    static const struct angle_table {
      double c[rotation_angles], s[rotation_angles];
      angle_table() {
        for (int a = 0; a < rotation_angles; ++a) rotation(a, c[a], s[a]);
      }
    } angles;
    std::atomic<bool> short_of_memory{false};
    // One unit per pair and motion.
    for_units(req.threads, req.pairs.size() * 3, [&](std::size_t u, int) {
      try {
        const std::size_t p = u / 3;
        const auto motion = static_cast<ground_motion>(u % 3);
        const component_pair& pr = req.pairs[p];
        const int n = std::max(pr.x.nn, pr.y.nn);
        std::vector<double> x(static_cast<std::size_t>(n), 0.0), y = x, work_x, work_y;
        for (int i = 0; i < pr.x.nn; ++i) x[static_cast<std::size_t>(i)] = sample(pr.x, i);
        for (int i = 0; i < pr.y.nn; ++i) y[static_cast<std::size_t>(i)] = sample(pr.y, i);
        for (int times = 0; times < static_cast<int>(motion); ++times) {
          integrate(x, pr.x.dt, work_x);
          integrate(y, pr.x.dt, work_y);
          x.swap(work_x);
          y.swap(work_y);
        }
        std::vector<detail::point> work, hull;
        double peaks[rotation_angles];
        if (detail::symmetric_hull(x.data(), y.data(), x.size(), 1, work, hull)) {
          detail::support(hull, angles.c, angles.s, rotation_angles, peaks);
        } else {
          std::fill(peaks, peaks + rotation_angles, std::nan(""));
        }
        std::sort(peaks, peaks + rotation_angles);
        for (int q = 0; q < t.percentiles; ++q) {
          t.values[t.at(static_cast<int>(p), motion, q)] =
              percentile(peaks, req.percentiles[static_cast<std::size_t>(q)]);
        }
      } catch (const std::bad_alloc&) {
        short_of_memory = true;
      }
    });
    if (short_of_memory) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    out = ground_rotd_result{};
    out.error = "out of memory";
  }
  return out;
}

namespace {

// Angles of the geometric mean: θ and θ + 90° give the two rotated components.
constexpr int gm_angles = rotation_angles / 2;

}  // namespace

gmrot_result compute_gmrot(const rotd_request& given) {
  gmrot_result out;
  // Not a copy: g++ 12.2's SLP vectorizer miscompiles one here (a use placed before its
  // definition, so compute_rotd saw mode and ISA from an unset register); -fchecking shows it.
  const rotd_request& req = given;
  // One percentile keeps compute_rotd's table small; the peaks come through the sink.
  static constexpr double median[] = {50.0};
  const int np = static_cast<int>(req.pairs.size());
  const int nd = static_cast<int>(req.dampings.size());
  const int nk = static_cast<int>(req.periods.size());
  try {
    gmrot_table& t = out.values;
    t.pairs = np;
    t.dampings = nd;
    t.periods = nk;
    const std::size_t cells =
        static_cast<std::size_t>(np) * static_cast<std::size_t>(nd) * static_cast<std::size_t>(nk);
    // GM(θ) of every oscillator of a chunk of pairs, so that memory stays bounded on a database.
    constexpr int chunk = 64;
    std::vector<double> gm;
    for (int first = 0; first < std::max(np, 1); first += chunk) {
      const int count = std::min(chunk, np - first);
      rotd_request part = req;
      if (req.percentiles.empty()) part.percentiles = median;
      part.pairs = req.pairs.subspan(static_cast<std::size_t>(first),
                                     static_cast<std::size_t>(std::max(count, 0)));
      gm.assign(static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(nd) *
                    static_cast<std::size_t>(nk) * gm_angles,
                0.0);
      part.angle_peaks = [&](int p, int d, int k, const double* psa) {
        double* row = gm.data() + ((static_cast<std::size_t>(p) * static_cast<std::size_t>(nd) +
                                    static_cast<std::size_t>(d)) *
                                       static_cast<std::size_t>(nk) +
                                   static_cast<std::size_t>(k)) *
                                      gm_angles;
        for (int a = 0; a < gm_angles; ++a) row[a] = std::sqrt(psa[a] * psa[a + gm_angles]);
      };
      const rotd_result r = compute_rotd(part);
      if (!r.ok()) {
        out = gmrot_result{};
        out.error = r.error;
        return out;
      }
      if (t.gmrotd50.empty()) {
        t.gmrotd50.assign(cells, 0.0);
        t.gmroti50.assign(cells, 0.0);
        t.angle.assign(static_cast<std::size_t>(np) * static_cast<std::size_t>(nd), 0.0);
        t.rotd = r.values;
        t.rotd.pairs = np;
        t.rotd.percentiles = static_cast<int>(req.percentiles.size());
        t.rotd.rotd.clear();
        t.rotd.angle_min.clear();
        t.rotd.angle_max.clear();
      }
      if (!req.percentiles.empty()) {
        const rotd_table& from = r.values;
        t.rotd.rotd.insert(t.rotd.rotd.end(), from.rotd.begin(), from.rotd.end());
        t.rotd.angle_min.insert(t.rotd.angle_min.end(), from.angle_min.begin(),
                                from.angle_min.end());
        t.rotd.angle_max.insert(t.rotd.angle_max.end(), from.angle_max.begin(),
                                from.angle_max.end());
      }
      for (int p = 0; p < count; ++p) {
        for (int d = 0; d < nd; ++d) {
          const double* rows =
              gm.data() + (static_cast<std::size_t>(p) * static_cast<std::size_t>(nd) +
                           static_cast<std::size_t>(d)) *
                              static_cast<std::size_t>(nk) * gm_angles;
          double sorted[gm_angles];
          for (int k = 0; k < nk; ++k) {
            const double* row = rows + static_cast<std::size_t>(k) * gm_angles;
            std::copy(row, row + gm_angles, sorted);
            std::sort(sorted, sorted + gm_angles);
            t.gmrotd50[t.at(first + p, d, k)] = percentile(sorted, 50.0);
          }
          // The angle whose GM departs least from GMRotD50 over the periods; the smallest on a
          // tie. Periods whose GMRotD50 is 0 (a pair of zeros) carry no information.
          int best = 0;
          double best_penalty = 0.0;
          for (int a = 0; a < gm_angles; ++a) {
            double penalty = 0.0;
            for (int k = 0; k < nk; ++k) {
              const double median_k = t.gmrotd50[t.at(first + p, d, k)];
              if (!(median_k > 0.0)) continue;
              const double e =
                  rows[static_cast<std::size_t>(k) * gm_angles + static_cast<std::size_t>(a)] /
                      median_k -
                  1.0;
              penalty = penalty + e * e;
            }
            if (a == 0 || penalty < best_penalty) {
              best = a;
              best_penalty = penalty;
            }
          }
          t.angle[static_cast<std::size_t>(first + p) * static_cast<std::size_t>(nd) +
                  static_cast<std::size_t>(d)] = best;
          for (int k = 0; k < nk; ++k) {
            t.gmroti50[t.at(first + p, d, k)] =
                rows[static_cast<std::size_t>(k) * gm_angles + static_cast<std::size_t>(best)];
          }
        }
      }
      if (np == 0) break;
    }
    if (t.gmrotd50.empty()) {
      t.gmrotd50.assign(cells, 0.0);
      t.gmroti50.assign(cells, 0.0);
    }
  } catch (const std::bad_alloc&) {
    out = gmrot_result{};
    out.error = "out of memory";
  }
  return out;
}

}  // namespace spectra::engine
