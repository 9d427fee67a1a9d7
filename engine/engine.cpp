// The engine's work plan: periods to oscillators, records grouped by sampling interval, the
// coefficient columns of each group, and the threaded blocks of the step kernels.
#include "engine/engine.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "engine/coefficients.h"
#include "engine/kernel.h"
#include "engine/kinds.h"
#include "response/fp_guard.h"
#include "response/oscillator.h"
#include "response/resp.h"

namespace spectra::engine {
namespace {

using detail::block_periods;

constexpr double wide(float v) { return static_cast<double>(v); }

constexpr float narrow(double v) { return static_cast<float>(v); }

// The values of one cell, by spectrum kind.
using cell_values = std::array<double, spectrum_count>;

constexpr std::size_t at(spectrum s) { return static_cast<std::size_t>(s); }

// Receives the peaks of cell (record, damping, period); called from several threads at once, never
// twice for one cell.
using sink = std::function<void(int r, int d, int p, const cell_values& v)>;

using kernel_fn = void (*)(const detail::block_job&);

// Everything one computation needs besides its request; built on the calling thread, read by all.
struct plan : detail::oscillator_grid {
  const request& req;
  kernel_fn kernel = nullptr;
  int threads = 0;
  // RESP's arrays of each thread for the oscillators that fall back to it; left unset (their
  // pages are touched only by a fallback), for the reason the coefficient store gives.
  mutable std::vector<std::unique_ptr<float[]>> resp_arrays;
  int longest = 0;

  explicit plan(const request& r) : req(r) {}
};

// Returns the first sample of `rec` in double.
double first_sample(const record& rec) {
  return rec.ddy_double != nullptr ? rec.ddy_double[0] : wide(rec.ddy[0]);
}

int tail_of(const plan& pl, const record& rec) {
  if (pl.req.tail == 0.0 || rec.nn < 1) return 0;
  const double dt = pl.single ? wide(narrow(rec.dt)) : rec.dt;
  const int t = response::tail_samples(pl.req.tail, dt);
  return std::min(t, INT_MAX - rec.nn);
}

// Returns the single-rounded period, the precision in which the single rule sees it.
float single_period(double period) { return narrow(period); }

plan make_plan(const request& req) {
  plan pl(req);
  static_cast<detail::oscillator_grid&>(pl) =
      detail::grid_of(req.periods, req.mode == precision::single);
  const detail::kernel_set& kernels = detail::kernels_of(req.path);
  pl.kernel = pl.single ? kernels.single : kernels.double_precision;
  pl.threads = req.threads > 0 ? req.threads : base::processors_available();
  for (const record& rec : req.records) pl.longest = std::max(pl.longest, rec.nn);
  // RESP itself recomputes single, legacy oscillators whose state left the finite range; its
  // arrays are allocated here so that no other thread allocates.
  if (pl.single && req.initial == start::legacy && pl.oscillators > 0) {
    pl.resp_arrays.resize(static_cast<std::size_t>(pl.threads));
    for (auto& a : pl.resp_arrays)
      a.reset(new float[3 * static_cast<std::size_t>(std::max(pl.longest, 1))]);
  }
  return pl;
}

// Returns the peak ground acceleration of `rec` under RESP's peak rule.
double ground_peak(const record& rec) {
  if (rec.ddy_double != nullptr) {
    double peak = 0.0;
    for (int i = 0; i < rec.nn; ++i) response::raise_peak(peak, rec.ddy_double[i]);
    return peak;
  }
  float peak = 0.0f;
  for (int i = 0; i < rec.nn; ++i) response::raise_peak(peak, rec.ddy[i]);
  return wide(peak);
}

// Returns the sampling interval of `rec` as the mode sees it, as a key that groups equal ones.
std::uint64_t dt_key(const plan& pl, const record& rec) {
  return detail::dt_key(pl.single, rec.dt);
}

// Runs work(unit) for units 0 to units - 1 on up to pl.threads threads.
template <class F>
void for_units(const plan& pl, int units, const F& work) {
  if (units <= 0) return;
  std::atomic<int> next{0};
  const int count = std::min(pl.threads, units);
  base::run_parallel(count, [&](int thread) {
    for (;;) {
      const int unit = next.fetch_add(1, std::memory_order_relaxed);
      if (unit >= units) return;
      work(unit, thread);
    }
  });
}

// Returns the values of a cell from the three peaks and the oscillator's omega.
cell_values single_cell(float sa, float sv, float sd, float w) {
  cell_values v;
  for (const spectrum_kind& k : spectrum_kinds)
    v[at(k.id)] = wide(narrow(k.from_peaks(wide(sa), wide(sv), wide(sd), wide(w))));
  return v;
}

cell_values double_cell(double sa, double sv, double sd, double w) {
  cell_values v;
  for (const spectrum_kind& k : spectrum_kinds) v[at(k.id)] = k.from_peaks(sa, sv, sd, w);
  return v;
}

// A part of the samples that a block runs over, for a sweep fed as it is read: from sample
// `from` on, from and to its kept state (5 rows of block_periods singles), the cells reached when
// `last`.
struct part {
  float* state;
  int from;
  bool last;
};

void run_block(const plan& pl, const detail::coefficient_store& store, int r, int d, int first,
               int thread, const sink& on_cell, const part* only = nullptr) {
  const request& req = pl.req;
  const record& rec = req.records[static_cast<std::size_t>(r)];
  const int tail = tail_of(pl, rec);
  const double h = req.dampings[static_cast<std::size_t>(d)];
  const bool legacy = req.initial == start::legacy;
  double dx1 = 0.0;
  if (legacy) {
    // vel(1) as the scalar loop stores it; under the single rule every record holds singles here.
    dx1 = pl.single ? wide(narrow(-(wide(rec.ddy[0]) * wide(narrow(rec.dt)))))
                    : -(first_sample(rec) * rec.dt);
  }
  alignas(64) double sa[block_periods], sv[block_periods], sd[block_periods];
  detail::block_job job{
      store.block(d, first), rec.ddy, rec.ddy_double, rec.nn, tail, dx1, sa, sv, sd};
  if (only != nullptr) {
    job.state = only->state;
    job.first = only->from;
    job.last = only->last;
  }
  job.lanes = std::min(block_periods, pl.oscillators - first);
  pl.kernel(job);
  if (!job.last) return;
  for (int lane = 0; lane < block_periods; ++lane) {
    const int k = first + lane;
    if (k >= pl.oscillators) break;  // padding lanes are computed and dropped
    const int p = pl.oscillator_period[static_cast<std::size_t>(k)];
    const bool unusual = std::isnan(sa[lane]) || std::isnan(sv[lane]) || std::isnan(sd[lane]);
    if (pl.single) {
      const float w = pl.omega_single[static_cast<std::size_t>(k)];
      float a = narrow(sa[lane]), v = narrow(sv[lane]), x = narrow(sd[lane]);
      // A NaN marks a state that left the finite range: its peaks follow the NaN rule and NaN
      // payloads of the scalar loop, which only the scalar loop reproduces.
      if (unusual) {
        if (legacy && tail == 0) {
          float* const arrays = pl.resp_arrays[static_cast<std::size_t>(thread)].get();
          const int n = std::max(rec.nn, 1);
          response::RESP(narrow(h), w, narrow(rec.dt), rec.nn, rec.ddy, arrays, arrays + n,
                         arrays + 2 * n, n, a, v, x);
        } else {
          const response::peaks<float> s =
              response::integrate_single(narrow(h), w, narrow(rec.dt), rec.ddy, rec.nn, tail,
                                         req.initial, nullptr, nullptr, nullptr);
          a = s.sa;
          v = s.sv;
          x = s.sd;
        }
      }
      on_cell(r, d, p, single_cell(a, v, x, w));
    } else {
      const double w = pl.omega_wide[static_cast<std::size_t>(k)];
      double a = sa[lane], v = sv[lane], x = sd[lane];
      if (unusual) {
        // Recomputed once, by code compiled once: the same NaNs on every path.
        const response::double_coefficients c = response::compute_double_coefficients(h, w, rec.dt);
        const response::peaks<double> s =
            rec.ddy_double != nullptr
                ? response::integrate_double(c, rec.dt, rec.ddy_double, rec.nn, tail, req.initial,
                                             nullptr, nullptr, nullptr)
                : response::integrate_double(c, rec.dt, rec.ddy, rec.nn, tail, req.initial, nullptr,
                                             nullptr, nullptr);
        a = s.sa;
        v = s.sv;
        x = s.sd;
      }
      on_cell(r, d, p, double_cell(a, v, x, w));
    }
  }
}

// Holds back the signals that end a run (interrupt, termination) on the calling thread until
// released: the preparation allocates, and a handler that exits while this thread is inside the
// allocator would deadlock on its lock. A held signal arrives at the release, in the computing.
class ends_held {
 public:
  ends_held() {
    sigset_t ends;
    sigemptyset(&ends);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ends, sig);
    pthread_sigmask(SIG_BLOCK, &ends, &before_);
  }
  ~ends_held() { release(); }
  ends_held(const ends_held&) = delete;
  ends_held& operator=(const ends_held&) = delete;
  void release() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    held_ = false;
  }

 private:
  sigset_t before_;
  bool held_ = true;
};

// Computes every cell of `given` and hands it to `on_cell`; checks nothing. Throws std::bad_alloc.
// `held`, when given, holds the ends since the caller's own preparation and is released here.
void run(const request& given, const sink& on_cell, ends_held* held = nullptr) {
  std::optional<ends_held> own;
  if (held == nullptr) held = &own.emplace();
  ends_held& preparing = *held;
  // The single rule rounds double samples to single first: those records are copied so.
  std::vector<record> records(given.records.begin(), given.records.end());
  std::vector<std::vector<float>> rounded;
  rounded.reserve(records.size());
  if (given.mode == precision::single) {
    for (record& rec : records) {
      if (rec.ddy_double == nullptr || rec.nn < 1) continue;
      std::vector<float>& copy = rounded.emplace_back(static_cast<std::size_t>(rec.nn));
      for (int i = 0; i < rec.nn; ++i)
        copy[static_cast<std::size_t>(i)] = narrow(rec.ddy_double[i]);
      rec.ddy = copy.data();
      rec.ddy_double = nullptr;
    }
  }
  request req = given;
  req.records = records;
  plan pl = make_plan(req);
  const int nr = static_cast<int>(req.records.size());
  const int nd = static_cast<int>(req.dampings.size());
  const int blocks = pl.padded / block_periods;

  // The peak ground acceleration, and the records with no sample.
  std::vector<int> order;
  for (int r = 0; r < nr; ++r) {
    const record& rec = req.records[static_cast<std::size_t>(r)];
    if (!pl.ground_periods.empty()) {
      const double g = ground_peak(rec);
      for (int d = 0; d < nd; ++d) {
        for (int p : pl.ground_periods) on_cell(r, d, p, {g, 0.0, 0.0, g, 0.0});
      }
    }
    if (rec.nn >= 1) {
      order.push_back(r);
      continue;
    }
    // No sample: no step, zero peaks.
    for (int d = 0; d < nd; ++d) {
      for (int k = 0; k < pl.oscillators; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const int p = pl.oscillator_period[i];
        on_cell(r, d, p,
                pl.single ? single_cell(0.0f, 0.0f, 0.0f, pl.omega_single[i])
                          : double_cell(0.0, 0.0, 0.0, pl.omega_wide[i]));
      }
    }
  }
  if (pl.oscillators == 0 || nd == 0) return;

  // Records of one sampling interval share their coefficients.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return dt_key(pl, req.records[static_cast<std::size_t>(a)]) <
           dt_key(pl, req.records[static_cast<std::size_t>(b)]);
  });
  // The groups, and the store of each: the plan's where it has one; else one of its own that
  // the plan keeps, or without a plan one store that each group fills in turn.
  struct group {
    std::size_t begin, end;
    std::uint64_t key;
    std::shared_ptr<const detail::coefficient_store> ready;
    std::shared_ptr<detail::coefficient_store> fresh;
  };
  std::vector<group> groups;
  for (std::size_t begin = 0; begin < order.size();) {
    const std::uint64_t key = dt_key(pl, req.records[static_cast<std::size_t>(order[begin])]);
    std::size_t end = begin + 1;
    while (end < order.size() &&
           dt_key(pl, req.records[static_cast<std::size_t>(order[end])]) == key) {
      ++end;
    }
    groups.push_back({begin, end, key, nullptr, nullptr});
    begin = end;
  }
  std::shared_ptr<detail::coefficient_store> shared;
  for (group& g : groups) {
    if (req.plan == nullptr) {
      if (!shared) shared = std::make_shared<detail::coefficient_store>(nd, pl.padded);
      continue;
    }
    detail::plan_entries& kept = req.plan->entries();
    g.ready = kept.find(pl.single, g.key, req.periods, req.dampings);
    if (g.ready) continue;
    g.fresh = std::make_shared<detail::coefficient_store>(nd, pl.padded);
    kept.keep(pl.single, g.key, req.periods, req.dampings, g.fresh);
  }
  // From here on nothing is allocated on this thread.
  preparing.release();
  for (const group& g : groups) {
    const detail::coefficient_store* store = g.ready.get();
    if (store == nullptr) {
      detail::coefficient_store& filling = g.fresh ? *g.fresh : *shared;
      detail::fill_coefficients(pl, req.dampings,
                                req.records[static_cast<std::size_t>(order[g.begin])].dt,
                                pl.threads, filling);
      if (g.fresh) req.plan->entries().filled(&filling);
      store = &filling;
    }
    const int count = static_cast<int>(g.end - g.begin);
    for_units(pl, count * nd * blocks, [&](int unit, int thread) {
      const int b = unit % blocks;
      const int d = unit / blocks % nd;
      const int r = order[g.begin + static_cast<std::size_t>(unit / blocks / nd)];
      run_block(pl, *store, r, d, b * block_periods, thread, on_cell);
    });
  }
}

bool finite(double v) { return std::isfinite(v); }

std::string text(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Returns a message for the first bad argument of `req`, or an empty one.
std::string check(const request& req) {
  if (req.periods.empty()) return "no periods";
  if (req.dampings.empty()) return "no dampings";
  for (std::size_t p = 0; p < req.periods.size(); ++p) {
    const double v = req.periods[p];
    if (!(v >= 0.0) || !finite(v)) {
      return "period " + std::to_string(p) + " is " + text(v) +
             ": a period must be 0 or more and finite";
    }
  }
  for (std::size_t d = 0; d < req.dampings.size(); ++d) {
    const double v = req.dampings[d];
    if (!(v >= 0.0 && v < 1.0)) {
      return "damping " + std::to_string(d) + " is " + text(v) +
             ": a damping ratio must be at least 0 and below 1";
    }
  }
  for (std::size_t r = 0; r < req.records.size(); ++r) {
    const record& rec = req.records[r];
    if (rec.nn < 1 || (rec.ddy == nullptr && rec.ddy_double == nullptr))
      return "record " + std::to_string(r) + " has no samples";
    if (!(rec.dt > 0.0) || !finite(rec.dt)) {
      return "record " + std::to_string(r) + " has dt " + text(rec.dt) +
             ": a sampling interval must be more than 0 and finite";
    }
  }
  if (!(req.tail >= 0.0) || !finite(req.tail)) {
    return "tail is " + text(req.tail) + " s: it must be 0 or more and finite";
  }
  return {};
}

}  // namespace

result compute(const request& req) {
  result out;
  out.error = check(req);
  if (!out.error.empty()) return out;
  try {
    table& t = out.values;
    t.records = static_cast<int>(req.records.size());
    t.dampings = static_cast<int>(req.dampings.size());
    t.periods = static_cast<int>(req.periods.size());
    const std::size_t cells = static_cast<std::size_t>(t.records) *
                              static_cast<std::size_t>(t.dampings) *
                              static_cast<std::size_t>(t.periods);
    for (const spectrum_kind& k : spectrum_kinds) (t.*k.values).assign(cells, 0.0);
    run(req, [&t](int r, int d, int p, const cell_values& v) {
      const std::size_t i = t.at(r, d, p);
      for (const spectrum_kind& k : spectrum_kinds) (t.*k.values)[i] = v[at(k.id)];
    });
  } catch (const std::bad_alloc&) {
    out.values = table{};
    out.error = "not enough memory";
  }
  return out;
}

namespace {

// The grid of the program's sweep, each period as the single it stores into `period`.
std::vector<double> legacy_periods(float* period) {
  const int grid = response::last_period_index - response::first_period_index + 1;
  std::vector<double> periods(static_cast<std::size_t>(grid));
  for (int j = response::first_period_index; j <= response::last_period_index; ++j) {
    period[j - 1] = response::period_of(j);
    periods[static_cast<std::size_t>(j - response::first_period_index)] = wide(period[j - 1]);
  }
  return periods;
}

// The records of the program's table: `count` samples of each, every capacity floats.
std::vector<record> legacy_records(const float* ddy, int nrec, int count, float dt) {
  std::vector<record> records(static_cast<std::size_t>(nrec));
  for (int j2 = 0; j2 < nrec; ++j2) {
    records[static_cast<std::size_t>(j2)] = {
        ddy + static_cast<std::size_t>(j2) * response::capacity, count, wide(dt)};
  }
  return records;
}

request legacy_request(std::span<const record> records, std::span<const double> periods,
                       const double& damping, int threads, isa path) {
  request req;
  req.records = records;
  req.periods = periods;
  req.dampings = {&damping, 1};
  req.mode = precision::single;
  req.initial = start::legacy;
  req.threads = threads;
  req.path = path;
  return req;
}

// Writes the cells into the program's tables.
sink legacy_sink(float* sa1, float* sv1, float* sd1) {
  return [=](int r, int, int p, const cell_values& v) {
    const std::size_t i = static_cast<std::size_t>(r) * response::capacity +
                          static_cast<std::size_t>(p + response::first_period_index - 1);
    sa1[i] = narrow(v[at(spectrum::sa)]);
    sv1[i] = narrow(v[at(spectrum::sv)]);
    sd1[i] = narrow(v[at(spectrum::sd)]);
  };
}

}  // namespace

void sweep_legacy(float h, float dt, int nn, const float* ddy, int nrec, float* period, float* sa1,
                  float* sv1, float* sd1, const response::sweep_scratch& scratch, int threads,
                  isa path) {
  ends_held preparing;  // until the computing starts, in run
  (void)scratch;        // RESP's arrays are the engine's own, sized to the record
  if (nrec < 1) return;
  const std::vector<double> periods = legacy_periods(period);
  // A count above the capacity integrates what the table holds, as RESP does.
  const std::vector<record> records =
      legacy_records(ddy, nrec, std::clamp(nn, 0, response::capacity), dt);
  const double damping = wide(h);
  run(legacy_request(records, periods, damping, threads, path), legacy_sink(sa1, sv1, sd1),
      &preparing);
}

struct legacy_stream::impl {
  double damping;
  std::vector<double> periods;
  std::vector<record> records;
  request req;
  plan pl;
  detail::coefficient_store store;
  sink on_cell;
  // 5 rows of block_periods per block of each record; left unset, as the coefficient store is.
  std::unique_ptr<float[]> state;
  int blocks;
  int done = 1;  // samples whose step is taken; sample 0 is the start
  bool filled = false;

  impl(float h, float dt, const float* ddy, int nrec, float* period, float* sa1, float* sv1,
       float* sd1, int threads, isa path)
      : damping(wide(h)),
        periods(legacy_periods(period)),
        // Sized for the capacity: RESP's arrays of the fallback are made for the longest record.
        records(legacy_records(ddy, nrec, response::capacity, dt)),
        req(legacy_request(records, periods, damping, threads, path)),
        pl(make_plan(req)),
        store(1, pl.padded),
        on_cell(legacy_sink(sa1, sv1, sd1)),
        state(new float[static_cast<std::size_t>(nrec) * static_cast<std::size_t>(pl.padded) * 5]),
        blocks(pl.padded / block_periods) {}

  // Steps every block of every record from sample `done` to rows - 1; writes the cells if `last`.
  void steps(int rows, bool last) {
    if (records.empty()) return;
    if (!filled) {
      detail::fill_coefficients(pl, req.dampings, records[0].dt, pl.threads, store);
      filled = true;
    }
    for (record& rec : records) rec.nn = rows;
    const int nr = static_cast<int>(records.size());
    for_units(pl, nr * blocks, [&](int unit, int thread) {
      const int b = unit % blocks;
      const part only{state.get() + static_cast<std::size_t>(unit) * 5 * block_periods, done, last};
      run_block(pl, store, unit / blocks, 0, b * block_periods, thread, on_cell, &only);
    });
    done = rows;
  }
};

legacy_stream::legacy_stream(float h, float dt, const float* ddy, int nrec, float* period,
                             float* sa1, float* sv1, float* sd1, int threads, isa path) {
  const ends_held preparing;
  impl_ =
      std::make_unique<impl>(h, dt, ddy, std::max(nrec, 0), period, sa1, sv1, sd1, threads, path);
}

legacy_stream::~legacy_stream() = default;

void legacy_stream::advance(int rows) {
  rows = std::min(rows, response::capacity);
  if (rows > impl_->done) impl_->steps(rows, false);
}

void legacy_stream::finish(int nn) {
  impl_->steps(std::clamp(nn, impl_->done, response::capacity), true);
}

histories history(const record& rec, double period, double damping, precision mode, start initial,
                  double tail) {
  histories out;
  if (rec.nn < 1) return out;
  const bool single = mode == precision::single;
  const double dt = single ? wide(narrow(rec.dt)) : rec.dt;
  const int extra = tail == 0.0 ? 0 : std::min(response::tail_samples(tail, dt), INT_MAX - rec.nn);
  const std::size_t n = static_cast<std::size_t>(rec.nn) + static_cast<std::size_t>(extra);
  out.acc.assign(n, 0.0);
  out.vel.assign(n, 0.0);
  out.dis.assign(n, 0.0);
  const bool ground = single ? single_period(period) == 0.0f : period == 0.0;
  if (ground) {
    for (int i = 0; i < rec.nn; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (rec.ddy_double == nullptr) {
        out.acc[at] = wide(rec.ddy[i]);
      } else {
        out.acc[at] = single ? wide(narrow(rec.ddy_double[i])) : rec.ddy_double[i];
      }
    }
    return out;
  }
  if (single) {
    std::vector<float> rounded;
    const float* ddy = rec.ddy;
    if (rec.ddy_double != nullptr) {
      rounded.resize(static_cast<std::size_t>(rec.nn));
      for (int i = 0; i < rec.nn; ++i)
        rounded[static_cast<std::size_t>(i)] = narrow(rec.ddy_double[i]);
      ddy = rounded.data();
    }
    std::vector<float> a(n), v(n), x(n);
    response::integrate_single(narrow(damping), response::omega_of(single_period(period)),
                               narrow(rec.dt), ddy, rec.nn, extra, initial, a.data(), v.data(),
                               x.data());
    std::copy(a.begin(), a.end(), out.acc.begin());
    std::copy(v.begin(), v.end(), out.vel.begin());
    std::copy(x.begin(), x.end(), out.dis.begin());
  } else {
    const response::double_coefficients c =
        response::compute_double_coefficients(damping, response::omega_double(period), rec.dt);
    if (rec.ddy_double != nullptr) {
      response::integrate_double(c, rec.dt, rec.ddy_double, rec.nn, extra, initial, out.acc.data(),
                                 out.vel.data(), out.dis.data());
    } else {
      response::integrate_double(c, rec.dt, rec.ddy, rec.nn, extra, initial, out.acc.data(),
                                 out.vel.data(), out.dis.data());
    }
  }
  return out;
}

}  // namespace spectra::engine
