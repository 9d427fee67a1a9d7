// Fourier amplitude spectra through FFTW, and Konno–Ohmachi smoothing from tables of the window's
// angles, so that each weight costs a few multiplications and one division, and from tables of
// the weights themselves where many spectra share a size and sampling interval.
#include "engine/fourier.h"

#include <fftw3.h>
#include <quadmath.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/parallel.h"
#include "engine/isa.h"
#include "engine/kernel.h"
#include "engine/ko.h"
#include "engine/measures.h"
#include "response/oscillator.h"

namespace spectra::engine {
namespace {

using response::quad;

// Angles past the last bin, so that a vector step may read its whole block.
constexpr int ko_padding = 8;

// FFTW's planner is not thread-safe and plans are costly: one plan per size, made under a lock,
// executed by any thread on its own arrays. FFTW_ESTIMATE measures nothing and no wisdom is read;
// FFTW_NO_SIMD keeps to the scalar codelets, whose choice and arithmetic do not depend on the
// processor's vector instructions, so the spectra are the same on every x86-64 machine with the
// same FFTW.
std::mutex planner;

struct fftw_deleter {
  void operator()(void* p) const { fftw_free(p); }
};

template <class T>
std::unique_ptr<T[], fftw_deleter> fftw_array(std::size_t n) {
  void* p = fftw_malloc(n * sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return std::unique_ptr<T[], fftw_deleter>(static_cast<T*>(p));
}

fftw_plan plan_of(int n) {
  // Never destroyed: the plans stay reachable until the process ends, and no thread finds the map
  // gone while the process exits.
  static auto& plans = *new std::map<int, fftw_plan>;
  std::lock_guard<std::mutex> lock(planner);
  const auto found = plans.find(n);
  if (found != plans.end()) return found->second;
  auto in = fftw_array<double>(static_cast<std::size_t>(n));
  auto out = fftw_array<fftw_complex>(static_cast<std::size_t>(n / 2 + 1));
  const fftw_plan p =
      fftw_plan_dft_r2c_1d(n, in.get(), out.get(), FFTW_ESTIMATE | FFTW_NO_SIMD | FFTW_UNALIGNED);
  if (p == nullptr) throw std::bad_alloc();
  plans.emplace(n, p);
  return p;
}

// Replaces each of the `count` values at x by its square root: the one IEEE operation, two at a
// time where the processor has them (the library's sqrt keeps each call apart for errno).
void square_roots(double* x, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  for (; i + 2 <= count; i += 2) _mm_storeu_pd(x + i, _mm_sqrt_pd(_mm_loadu_pd(x + i)));
#endif
  for (; i < count; ++i) x[i] = std::sqrt(x[i]);
}

// The transform of one thread: its arrays, grown to the largest size it meets.
class transform {
 public:
  // Transforms the `count` samples at(0) to at(count - 1) padded with zeros to `n`.
  template <class At>
  void run(const At& at, int count, int n) {
    const fftw_plan p = plan_of(n);
    if (n > size_) {
      in_ = fftw_array<double>(static_cast<std::size_t>(n));
      out_ = fftw_array<fftw_complex>(static_cast<std::size_t>(n / 2 + 1));
      size_ = n;
    }
    for (int i = 0; i < count; ++i) in_[i] = at(i);
    std::fill(in_.get() + count, in_.get() + n, 0.0);
    fftw_execute_dft_r2c(p, in_.get(), out_.get());
  }

  // Writes |dt · DFT| of the last transform, n points, at k = 0 to n/2 into `amplitudes`.
  void amplitudes(double dt, int n, std::vector<double>& amplitudes) const {
    const auto bins = static_cast<std::size_t>(n / 2 + 1);
    amplitudes.resize(bins);
    double* const a = amplitudes.data();
    for (std::size_t k = 0; k < bins; ++k) a[k] = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
    square_roots(a, bins);
    for (std::size_t k = 0; k < bins; ++k) a[k] = dt * a[k];
  }

  // Writes |dt · DFT| of the last transform, n points, at the bins `bins` alone into
  // `amplitudes`, sized for every bin.
  void amplitudes(double dt, int n, std::span<const int> bins,
                  std::vector<double>& amplitudes) const {
    amplitudes.resize(static_cast<std::size_t>(n / 2 + 1));
    for (const int k : bins) {
      const double re = out_[k][0], im = out_[k][1];
      amplitudes[static_cast<std::size_t>(k)] = dt * std::sqrt(re * re + im * im);
    }
  }

 private:
  int size_ = 0;
  std::unique_ptr<double[], fftw_deleter> in_;
  std::unique_ptr<fftw_complex[], fftw_deleter> out_;
};

// The angles θ_k = b log10 k of the Konno–Ohmachi window for k = 0 to count - 1, each as a sum
// hi + lo and its sine and cosine, from quad precision rounded once: the same on every machine.
// The window at centre u (in bins) is then sin(θ_k − θ_u) = S_k cos θ_u − C_k sin θ_u, and
// θ_k − θ_u = (hi_k − hi_u) + (lo_k − lo_u), whose first difference is exact near the centre.
struct ko_angles {
  double b = 0.0;
  int count = 0;
  std::vector<double> hi, lo, s, c;
};

// Fills elements [from, to) of `t`.
void fill_angles(ko_angles& t, int from, int to) {
  const quad b = t.b;
  for (int k = std::max(from, 1); k < to; ++k) {
    const quad theta = b * log10q(static_cast<quad>(k));
    const auto i = static_cast<std::size_t>(k);
    t.hi[i] = static_cast<double>(theta);
    t.lo[i] = static_cast<double>(theta - static_cast<quad>(t.hi[i]));
    quad s, c;
    sincosq(theta, &s, &c);
    t.s[i] = static_cast<double>(s);
    t.c[i] = static_cast<double>(c);
  }
}

// Returns the angles of bandwidth `b` for at least `count` bins, made once per bandwidth and size
// (on several threads: quad sines cost microseconds each) and kept for the process's life.
std::shared_ptr<const ko_angles> angles_of(double b, int count, int threads) {
  static std::mutex lock;
  static std::map<double, std::shared_ptr<const ko_angles>> tables;
  std::lock_guard<std::mutex> hold(lock);
  const auto found = tables.find(b);
  if (found != tables.end() && found->second->count >= count) return found->second;
  auto t = std::make_shared<ko_angles>();
  t->b = b;
  t->count = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(count, 1024))));
  for (auto* v : {&t->hi, &t->lo, &t->s, &t->c}) v->assign(static_cast<std::size_t>(t->count), 0.0);
  constexpr int piece = 4096;
  const int pieces = (t->count + piece - 1) / piece;
  std::atomic<int> next{0};
  base::run_parallel(std::max(1, std::min(threads, pieces)), [&](int) {
    for (int i; (i = next.fetch_add(1)) < pieces;) {
      fill_angles(*t, i * piece, std::min(t->count, (i + 1) * piece));
    }
  });
  tables[b] = t;
  return t;
}

using detail::ko_centre;

ko_centre centre_of(double b, double u, int bins) {
  const quad theta = static_cast<quad>(b) * log10q(static_cast<quad>(u));
  ko_centre z;
  z.hi = static_cast<double>(theta);
  z.lo = static_cast<double>(theta - static_cast<quad>(z.hi));
  quad s, c;
  sincosq(theta, &s, &c);
  z.s = static_cast<double>(s);
  z.c = static_cast<double>(c);
  // |b log10(k/u)| < ko_near within u 10^(±ko_near/b); a margin for rounding.
  const double spread = std::pow(10.0, 1.01 * detail::ko_near / b);
  z.near_from = static_cast<int>(std::max(0.0, std::floor(u / spread) - 1.0));
  z.near_to = static_cast<int>(std::min(static_cast<double>(bins), std::ceil(u * spread) + 2.0));
  return z;
}

// Returns the centres of `frequencies` over `bins` bins, `bins_per_hz` apart in 1/Hz; quad sines,
// so made once for every record of one sampling interval and size.
std::vector<ko_centre> centres_of(double b, quad bins_per_hz, std::span<const double> frequencies,
                                  int bins) {
  std::vector<ko_centre> out;
  for (const double f : frequencies) {
    const double u = static_cast<double>(static_cast<quad>(f) * bins_per_hz);
    out.push_back(centre_of(b, u, bins));
  }
  return out;
}

// Writes the smoothing of `amplitudes` at each of `centres` into `out`.
void smooth(const ko_angles& t, const std::vector<ko_centre>& centres,
            std::span<const double> amplitudes, isa path, double* out) {
  const detail::ko_angles_view view{t.hi.data(), t.lo.data(), t.s.data(), t.c.data()};
  const detail::kernel_set& kernels = detail::kernels_of(path);
  const int bins = static_cast<int>(amplitudes.size());
  for (std::size_t f = 0; f < centres.size(); ++f) {
    out[f] = kernels.ko_sum(view, centres[f], amplitudes.data(), bins);
  }
}

// The windows of every centre of one transform size and sampling interval, with their sums: a
// spectrum's smoothing is then one product per centre, each weight's sine and division made once
// for every spectrum of that size and interval. The same bits as the smoothing made anew.
struct ko_table {
  int bins = 0;
  std::vector<double> weights;  // centre * bins + bin
  std::vector<double> sums;     // Σ W_k of each centre
};

// Spectra of one size and interval from which a table pays for itself (it costs one smoothing),
// and the most weights the tables of one computation, or those kept, may hold (64 MiB each).
constexpr int ko_table_uses = 4;
constexpr std::size_t ko_table_room = std::size_t{1} << 23;

// What a table depends on: the transform's size n, the interval, the bandwidth, the frequencies.
struct ko_table_key {
  int n = 0;
  double dt = 0.0, b = 0.0;
  std::vector<double> frequencies;

  bool operator==(const ko_table_key&) const = default;
};

// Tables kept from one computation to the next, as front ends compute a database a few records
// at a time: the least recently used leave first, beyond ko_table_room weights or 64 tables.
class ko_table_cache {
 public:
  // Returns the table of `key`, or null.
  std::shared_ptr<const ko_table> find(const ko_table_key& key) {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first == key) {
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().second;
      }
    }
    return nullptr;
  }

  // Keeps `table` as the table of `key`.
  void keep(ko_table_key key, std::shared_ptr<const ko_table> table) {
    std::lock_guard<std::mutex> hold(lock_);
    held_ += table->weights.size();
    kept_.emplace_front(std::move(key), std::move(table));
    while (kept_.size() > 1 && (held_ > ko_table_room || kept_.size() > 64)) {
      held_ -= kept_.back().second->weights.size();
      kept_.pop_back();
    }
  }

 private:
  std::mutex lock_;
  std::list<std::pair<ko_table_key, std::shared_ptr<const ko_table>>> kept_;  // latest first
  std::size_t held_ = 0;
};

ko_table_cache& kept_tables() {
  // Never destroyed, as the plans: no thread finds it gone while the process exits.
  static auto& cache = *new ko_table_cache;
  return cache;
}

// Returns the amplitude at position u (in bins) interpolated linearly between bins.
double interpolate(const std::vector<double>& a, double u) {
  const double last = static_cast<double>(a.size() - 1);
  if (u >= last) return a.back();
  const double k = std::floor(u);
  const double f = u - k;
  const double lo = a[static_cast<std::size_t>(k)];
  if (f == 0.0) return lo;
  return lo + f * (a[static_cast<std::size_t>(k) + 1] - lo);
}

// Returns the size of the transform of `nn` samples: the next power of two, at least 2.
int padded_size(int nn) {
  return static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(nn, 2))));
}

double sample(const record& rec, int i) {
  return rec.ddy_double != nullptr ? rec.ddy_double[i] : static_cast<double>(rec.ddy[i]);
}

std::string frequency_check(const record& rec, std::span<const double> frequencies) {
  const double nyquist = 0.5 / rec.dt;
  for (const double f : frequencies) {
    if (f > nyquist) {
      return "frequency " + std::to_string(f) + " Hz is above the Nyquist frequency " +
             std::to_string(nyquist) + " Hz of dt " + std::to_string(rec.dt) + " s";
    }
  }
  return {};
}

// The Konno–Ohmachi window of a computation: its angles, and the centres of each transform size
// and sampling interval.
struct ko_plan {
  std::shared_ptr<const ko_angles> angles;
  std::map<std::pair<int, double>, std::vector<ko_centre>> centres;
  // Of the sizes and intervals shared most, or kept from an earlier computation.
  std::map<std::pair<int, double>, std::shared_ptr<const ko_table>> tables;
  // Unsmoothed: the bins that interpolate reads for the frequencies, per size and interval.
  std::map<std::pair<int, double>, std::vector<int>> bins;
};

// Returns the bins that interpolate reads for `frequencies` from the amplitudes of n points at
// interval dt, in increasing order.
std::vector<int> bins_read(std::span<const double> frequencies, int n, double dt) {
  const double bins_per_hz = static_cast<double>(n) * dt;
  const double last = static_cast<double>(n / 2);
  std::vector<int> out;
  for (const double f : frequencies) {
    const double u = f * bins_per_hz;
    if (u >= last) {
      out.push_back(n / 2);
      continue;
    }
    const double k = std::floor(u);
    out.push_back(static_cast<int>(k));
    if (u - k != 0.0) out.push_back(static_cast<int>(k) + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Replaces the amplitudes `ax` of a pair's x component by the EAS √(½ (x² + y²)) with those of
// its y component, at the bins that `plan` reads for the size n and interval dt.
void root_mean_squares(std::vector<double>& ax, const std::vector<double>& ay, const ko_plan& plan,
                       int n, double dt) {
  const auto bins = plan.bins.find({n, dt});
  if (bins != plan.bins.end()) {
    for (const int k : bins->second) {
      const auto i = static_cast<std::size_t>(k);
      ax[i] = std::sqrt(0.5 * (ax[i] * ax[i] + ay[i] * ay[i]));
    }
    return;
  }
  for (std::size_t k = 0; k < ax.size(); ++k) ax[k] = 0.5 * (ax[k] * ax[k] + ay[k] * ay[k]);
  square_roots(ax.data(), ax.size());
}

// Takes the kept tables of the sizes and intervals that `uses` counts, and makes (and keeps) those
// counted at least ko_table_uses times, the most used first, within ko_table_room; their rows on
// up to `threads` threads.
void make_tables(ko_plan& plan, const std::map<std::pair<int, double>, int>& uses, double b,
                 std::span<const double> frequencies, int threads) {
  const auto key_of = [&](const std::pair<int, double>& key) {
    return ko_table_key{key.first, key.second, b, {frequencies.begin(), frequencies.end()}};
  };
  std::vector<std::pair<int, std::pair<int, double>>> by_use;
  for (const auto& [key, count] : uses) {
    if (std::shared_ptr<const ko_table> kept = kept_tables().find(key_of(key))) {
      plan.tables[key] = std::move(kept);
    } else if (count >= ko_table_uses) {
      by_use.emplace_back(count, key);
    }
  }
  std::stable_sort(by_use.begin(), by_use.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  std::size_t room = ko_table_room;
  struct row {
    ko_table* table;
    const ko_centre* centre;
    std::size_t at;  // the centre's row in its table
  };
  std::vector<row> rows;
  std::vector<std::pair<std::pair<int, double>, std::shared_ptr<ko_table>>> made;
  int widest = 0;
  for (const auto& [count, key] : by_use) {
    const std::vector<ko_centre>& centres = plan.centres.at(key);
    const int bins = key.first / 2 + 1;
    const std::size_t size = centres.size() * static_cast<std::size_t>(bins);
    if (size > room) continue;
    room -= size;
    auto table = std::make_shared<ko_table>();
    table->bins = bins;
    table->weights.assign(size, 0.0);
    table->sums.assign(centres.size(), 0.0);
    widest = std::max(widest, bins);
    for (std::size_t f = 0; f < centres.size(); ++f) rows.push_back({table.get(), &centres[f], f});
    made.emplace_back(key, std::move(table));
  }
  if (rows.empty()) return;
  const std::vector<double> ones(static_cast<std::size_t>(widest), 1.0);
  const double* const all_ones[detail::ko_dot_width] = {ones.data(), ones.data(), ones.data(),
                                                        ones.data()};
  const ko_angles& t = *plan.angles;
  const detail::ko_angles_view view{t.hi.data(), t.lo.data(), t.s.data(), t.c.data()};
  const detail::kernel_set& kernels = detail::kernels_of(widest_isa());
  std::atomic<std::size_t> next{0};
  base::run_parallel(std::max(1, std::min<int>(threads, static_cast<int>(rows.size()))), [&](int) {
    for (std::size_t i; (i = next.fetch_add(1)) < rows.size();) {
      const row& r = rows[i];
      ko_table& table = *r.table;
      double* const w = table.weights.data() + r.at * static_cast<std::size_t>(table.bins);
      kernels.ko_weights(view, *r.centre, table.bins, w);
      double sums[detail::ko_dot_width];
      kernels.ko_dots(&w, &r.centre, 1, all_ones, table.bins, sums);
      table.sums[r.at] = sums[0];
    }
  });
  for (auto& [key, table] : made) {
    kept_tables().keep(key_of(key), table);
    plan.tables[key] = std::move(table);
  }
}

// Writes the spectra of `amplitudes` (each at k / (n dt)) at the request's frequencies into
// `out`, one pointer each.
void evaluate(const fas_request& req, const ko_plan& plan,
              std::span<const std::vector<double>> amplitudes, int n, double dt,
              double* const* out) {
  const double bins_per_hz = static_cast<double>(n) * dt;
  if (!req.ko_bandwidth) {
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
      for (std::size_t f = 0; f < req.frequencies.size(); ++f) {
        out[i][f] = interpolate(amplitudes[i], req.frequencies[f] * bins_per_hz);
      }
    }
    return;
  }
  const std::vector<ko_centre>& centres = plan.centres.at({n, dt});
  const auto table = plan.tables.find({n, dt});
  if (table == plan.tables.end()) {
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
      smooth(*plan.angles, centres, amplitudes[i], widest_isa(), out[i]);
    }
    return;
  }
  const detail::kernel_set& kernels = detail::kernels_of(widest_isa());
  const ko_table& w = *table->second;
  // Each row read from memory once for the group, a few rows and a few spectra at a time, so that
  // each block of the spectra serves every row; a short last few repeat their first spectrum in
  // the places left.
  constexpr std::size_t width = detail::ko_dot_width, most = detail::ko_dot_rows;
  for (std::size_t f = 0; f < centres.size(); f += most) {
    const std::size_t rows = std::min(most, centres.size() - f);
    const double* row[most];
    const detail::ko_centre* at[most];
    for (std::size_t i = 0; i < rows; ++i) {
      row[i] = w.weights.data() + (f + i) * static_cast<std::size_t>(w.bins);
      at[i] = &centres[f + i];
    }
    for (std::size_t first = 0; first < amplitudes.size(); first += width) {
      const std::size_t count = std::min(width, amplitudes.size() - first);
      const double* a[width];
      for (std::size_t i = 0; i < width; ++i) {
        a[i] = amplitudes[first + (i < count ? i : 0)].data();
      }
      double sums[most * width];
      kernels.ko_dots(row, at, static_cast<int>(rows), a, w.bins, sums);
      for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < count; ++j)
          out[first + j][f + i] = sums[i * width + j] / w.sums[f + i];
      }
    }
  }
}

// Spectra smoothed together over one table: each row of windows is read from memory once for
// them all, while their amplitudes stay in the processor's cache (16 of 2^13 points: 512 KiB).
constexpr std::size_t ko_group = 16;

// Returns the records (from 0) and pairs (from the records' count) in groups of up to ko_group
// of one transform size and interval whose windows are tabled; every other one alone.
std::vector<std::vector<std::size_t>> groups_of(const fas_request& req, const ko_plan& plan) {
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::pair<int, double>, std::size_t> open;  // the group each table's spectra fill
  const auto add = [&](std::size_t u, int nn, double dt) {
    const std::pair<int, double> key{padded_size(nn), dt};
    if (!plan.tables.contains(key)) {
      groups.push_back({u});
      return;
    }
    const auto at = open.find(key);
    if (at != open.end() && groups[at->second].size() < ko_group) {
      groups[at->second].push_back(u);
      return;
    }
    open[key] = groups.size();
    groups.push_back({u});
  };
  for (std::size_t r = 0; r < req.records.size(); ++r) add(r, req.records[r].nn, req.records[r].dt);
  for (std::size_t p = 0; p < req.pairs.size(); ++p) {
    const component_pair& pr = req.pairs[p];
    add(req.records.size() + p, std::max(pr.x.nn, pr.y.nn), pr.x.dt);
  }
  return groups;
}

std::string record_error(const char* what, std::size_t i, const std::string& why) {
  return std::string(what) + " " + std::to_string(i + 1) + ": " + why;
}

}  // namespace

std::vector<double> fourier_amplitudes(std::span<const double> samples, double dt, int n) {
  transform tr;
  tr.run([&](int i) { return samples[static_cast<std::size_t>(i)]; },
         static_cast<int>(samples.size()), n);
  std::vector<double> a;
  tr.amplitudes(dt, n, a);
  return a;
}

std::vector<double> ko_smooth(std::span<const double> amplitudes, double df,
                              std::span<const double> frequencies, double b, isa path) {
  const int bins = static_cast<int>(amplitudes.size());
  const std::shared_ptr<const ko_angles> t = angles_of(b, bins + ko_padding, 1);
  std::vector<double> out(frequencies.size());
  smooth(*t, centres_of(b, 1 / static_cast<quad>(df), frequencies, bins), amplitudes, path,
         out.data());
  return out;
}

fas_result compute_fas(const fas_request& req) {
  fas_result out;
  for (const double f : req.frequencies) {
    if (!std::isfinite(f) || f <= 0) {
      out.error = "a frequency must be above 0 Hz";
      return out;
    }
  }
  if (req.ko_bandwidth && !(std::isfinite(*req.ko_bandwidth) && *req.ko_bandwidth > 0)) {
    out.error = "the Konno-Ohmachi bandwidth must be above 0";
    return out;
  }
  static constexpr measure none[] = {measure::pga};
  for (std::size_t r = 0; r < req.records.size(); ++r) {
    std::string why = measures_refusal(req.records[r], none);
    if (why.empty()) why = frequency_check(req.records[r], req.frequencies);
    if (!why.empty()) {
      out.error = record_error("record", r, why);
      return out;
    }
  }
  for (std::size_t p = 0; p < req.pairs.size(); ++p) {
    for (const record* r : {&req.pairs[p].x, &req.pairs[p].y}) {
      std::string why = measures_refusal(*r, none);
      if (why.empty()) why = frequency_check(*r, req.frequencies);
      if (!why.empty()) {
        out.error = record_error("pair", p, why);
        return out;
      }
    }
    if (req.pairs[p].x.dt != req.pairs[p].y.dt) {
      out.error = record_error("pair", p, "the two components differ in their sampling interval");
      return out;
    }
  }
  try {
    fas_table& t = out.values;
    t.records = static_cast<int>(req.records.size());
    t.pairs = static_cast<int>(req.pairs.size());
    t.frequencies = static_cast<int>(req.frequencies.size());
    const auto nf = static_cast<std::size_t>(t.frequencies);
    t.fas.assign(static_cast<std::size_t>(t.records) * nf, 0.0);
    t.eas.assign(static_cast<std::size_t>(t.pairs) * nf, 0.0);
    const int threads = req.threads > 0 ? req.threads : base::processors_available();
    // The window's angles for the longest record and the centres of each size and interval,
    // made once before the threads need them.
    ko_plan plan;
    if (req.ko_bandwidth) {
      const double b = *req.ko_bandwidth;
      int longest = 0;
      std::map<std::pair<int, double>, int> uses;
      const auto add = [&](int nn, double dt) {
        const int n = padded_size(nn);
        longest = std::max(longest, n);
        ++uses[{n, dt}];
        auto& c = plan.centres[{n, dt}];
        if (c.empty()) {
          c = centres_of(b, static_cast<quad>(n) * static_cast<quad>(dt), req.frequencies,
                         n / 2 + 1);
        }
      };
      for (const record& r : req.records) add(r.nn, r.dt);
      for (const component_pair& p : req.pairs) add(std::max(p.x.nn, p.y.nn), p.x.dt);
      plan.angles = angles_of(b, longest / 2 + 1 + ko_padding, threads);
      make_tables(plan, uses, b, req.frequencies, threads);
    } else {
      const auto add = [&](int nn, double dt) {
        auto& bins = plan.bins[{padded_size(nn), dt}];
        if (bins.empty()) bins = bins_read(req.frequencies, padded_size(nn), dt);
      };
      for (const record& r : req.records) add(r.nn, r.dt);
      for (const component_pair& p : req.pairs) add(std::max(p.x.nn, p.y.nn), p.x.dt);
    }
    // Work in groups of spectra of one size and interval, so that a table's rows are read once
    // for the group while they are in the cache; other spectra alone. Either way each value is
    // the same.
    const std::vector<std::vector<std::size_t>> groups = groups_of(req, plan);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> short_of_memory{false};
    const int workers = std::max(
        1, std::min<int>(threads, static_cast<int>(std::min<std::size_t>(groups.size(), 4096))));
    base::run_parallel(workers, [&](int) {
      try {
        transform tr;
        std::vector<double> ay;
        std::vector<std::vector<double>> a(ko_group);
        std::vector<double*> outs(ko_group);
        // The amplitudes of the last transform, n points: at every bin, or unsmoothed at the bins
        // the frequencies read.
        const auto amplitudes = [&](double dt, int n, std::vector<double>& into) {
          const auto bins = plan.bins.find({n, dt});
          if (bins == plan.bins.end()) {
            tr.amplitudes(dt, n, into);
          } else {
            tr.amplitudes(dt, n, bins->second, into);
          }
        };
        for (std::size_t g; (g = next.fetch_add(1)) < groups.size();) {
          int n = 0;
          double dt = 0.0;
          for (std::size_t i = 0; i < groups[g].size(); ++i) {
            const std::size_t u = groups[g][i];
            if (u < req.records.size()) {
              const record& rec = req.records[u];
              n = padded_size(rec.nn);
              dt = rec.dt;
              tr.run([&](int k) { return sample(rec, k); }, rec.nn, n);
              amplitudes(dt, n, a[i]);
              outs[i] = t.fas.data() + u * nf;
              continue;
            }
            const std::size_t p = u - req.records.size();
            const component_pair& pr = req.pairs[p];
            n = padded_size(std::max(pr.x.nn, pr.y.nn));
            dt = pr.x.dt;
            tr.run([&](int k) { return sample(pr.y, k); }, pr.y.nn, n);
            amplitudes(dt, n, ay);
            tr.run([&](int k) { return sample(pr.x, k); }, pr.x.nn, n);
            amplitudes(dt, n, a[i]);
            root_mean_squares(a[i], ay, plan, n, dt);
            outs[i] = t.eas.data() + p * nf;
          }
          evaluate(req, plan, {a.data(), groups[g].size()}, n, dt, outs.data());
        }
      } catch (const std::bad_alloc&) {
        short_of_memory = true;
      }
    });
    if (short_of_memory) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    out = fas_result{};
    out.error = "out of memory";
  }
  return out;
}

}  // namespace spectra::engine
