// Fourier amplitude spectra through FFTW, and Konno–Ohmachi smoothing from tables of the window's
// angles, so that each weight costs a few multiplications and one division.
#include "engine/fourier.h"

#include <fftw3.h>
#include <quadmath.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/parallel.h"
#include "engine/measures.h"
#include "response/oscillator.h"

namespace spectra::engine {
namespace {

using response::quad;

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
  static std::map<int, fftw_plan> plans;  // kept for the process's life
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

// The transform of one thread: its arrays, grown to the largest size it meets.
class transform {
 public:
  // Returns |dt · DFT| of `samples` padded to `n`, at k = 0 to n/2, into `amplitudes`.
  void amplitudes(std::span<const double> samples, double dt, int n,
                  std::vector<double>& amplitudes) {
    const fftw_plan p = plan_of(n);
    if (n > size_) {
      in_ = fftw_array<double>(static_cast<std::size_t>(n));
      out_ = fftw_array<fftw_complex>(static_cast<std::size_t>(n / 2 + 1));
      size_ = n;
    }
    std::copy(samples.begin(), samples.end(), in_.get());
    std::fill(in_.get() + samples.size(), in_.get() + n, 0.0);
    fftw_execute_dft_r2c(p, in_.get(), out_.get());
    amplitudes.resize(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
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

// The centre of one smoothed frequency: its angle as the table gives θ_k, and the bins whose
// window argument may be below `near` in magnitude.
struct ko_centre {
  double hi, lo, s, c;
  int near_from, near_to;  // [from, to)
};

// Below this |x| the sine of a difference of angles loses digits: sin(x)/x comes from its series.
constexpr double near = 0.05;

ko_centre centre_of(double b, double u, int bins) {
  const quad theta = static_cast<quad>(b) * log10q(static_cast<quad>(u));
  ko_centre z;
  z.hi = static_cast<double>(theta);
  z.lo = static_cast<double>(theta - static_cast<quad>(z.hi));
  quad s, c;
  sincosq(theta, &s, &c);
  z.s = static_cast<double>(s);
  z.c = static_cast<double>(c);
  // |b log10(k/u)| < near within u 10^(±near/b); a margin for rounding.
  const double spread = std::pow(10.0, 1.01 * near / b);
  z.near_from = static_cast<int>(std::max(0.0, std::floor(u / spread) - 1.0));
  z.near_to = static_cast<int>(std::min(static_cast<double>(bins), std::ceil(u * spread) + 2.0));
  return z;
}

// Returns the window argument x and the numerator sin(x) of bin k at centre z.
inline void argument(const ko_angles& t, const ko_centre& z, std::size_t k, double& x, double& s) {
  x = (t.hi[k] - z.hi) + (t.lo[k] - z.lo);
  s = t.s[k] * z.c - t.c[k] * z.s;
}

// Returns the window [sin(x)/x]^4 from x and s = sin(x); its series near 0, where s loses digits.
inline double window(double x, double s) {
  double r;
  if (std::fabs(x) < near) {
    const double x2 = x * x;
    r = 1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0)));
  } else {
    r = s / x;
  }
  r = r * r;
  return r * r;
}

constexpr int lanes = 8;
typedef double vec __attribute__((vector_size(lanes * sizeof(double))));

// By reference: a vector wider than the instruction set passed by value changes the ABI.
inline void load(vec& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Returns the smoothed amplitude at centre z over bins 1 to bins - 1. Bin k adds to sum k % 8
// in increasing k, the sums are added in order: the vector blocks and the scalar ones (the first,
// those near the centre, the last) round alike, so the result is the same on every instruction set.
double smooth_at(const ko_angles& t, const ko_centre& z, const double* a, int bins) {
  double num[lanes] = {}, den[lanes] = {};
  const int blocks = (bins + lanes - 1) / lanes;
  const vec hi_z = vec{} + z.hi, lo_z = vec{} + z.lo, s_z = vec{} + z.s, c_z = vec{} + z.c;
  vec vnum = vec{}, vden = vec{};
  for (int blk = 0; blk < blocks; ++blk) {
    const int k0 = blk * lanes;
    const bool scalar =
        blk == 0 || k0 + lanes > bins || (k0 + lanes > z.near_from && k0 < z.near_to);
    if (!scalar) {
      const auto i = static_cast<std::size_t>(k0);
      vec hi, lo, sk, ck, ak;
      load(hi, &t.hi[i]);
      load(lo, &t.lo[i]);
      load(sk, &t.s[i]);
      load(ck, &t.c[i]);
      load(ak, a + k0);
      const vec x = (hi - hi_z) + (lo - lo_z);
      const vec s = sk * c_z - ck * s_z;
      vec r = s / x;
      r = r * r;
      const vec w = r * r;
      vnum = vnum + w * ak;
      vden = vden + w;
      continue;
    }
    // Bring the vector sums into the scalar ones first, so that each sum keeps its order.
    for (int j = 0; j < lanes; ++j) {
      num[j] = num[j] + vnum[j];
      den[j] = den[j] + vden[j];
    }
    vnum = vec{};
    vden = vec{};
    for (int j = 0; j < lanes; ++j) {
      const int k = k0 + j;
      if (k == 0 || k >= bins) continue;
      double x, s;
      argument(t, z, static_cast<std::size_t>(k), x, s);
      const double w = window(x, s);
      num[j] = num[j] + w * a[k];
      den[j] = den[j] + w;
    }
  }
  double total_num = 0.0, total_den = 0.0;
  for (int j = 0; j < lanes; ++j) {
    total_num = total_num + (num[j] + vnum[j]);
    total_den = total_den + (den[j] + vden[j]);
  }
  return total_num / total_den;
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

void samples_of(const record& rec, std::vector<double>& v) {
  v.resize(static_cast<std::size_t>(rec.nn));
  for (int i = 0; i < rec.nn; ++i) v[static_cast<std::size_t>(i)] = sample(rec, i);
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

// Writes the spectrum of `amplitudes` (at k / (n dt)) at the request's frequencies into `out`.
void evaluate(const fas_request& req, const std::vector<double>& amplitudes, int n, double dt,
              double* out) {
  const double bins_per_hz = static_cast<double>(n) * dt;
  if (!req.ko_bandwidth) {
    for (std::size_t f = 0; f < req.frequencies.size(); ++f) {
      out[f] = interpolate(amplitudes, req.frequencies[f] * bins_per_hz);
    }
    return;
  }
  const double b = *req.ko_bandwidth;
  const int bins = static_cast<int>(amplitudes.size());
  const std::shared_ptr<const ko_angles> t = angles_of(b, bins + lanes, 1);
  for (std::size_t f = 0; f < req.frequencies.size(); ++f) {
    const double u = static_cast<double>(static_cast<quad>(req.frequencies[f]) *
                                         static_cast<quad>(n) * static_cast<quad>(dt));
    out[f] = smooth_at(*t, centre_of(b, u, bins), amplitudes.data(), bins);
  }
}

std::string record_error(const char* what, std::size_t i, const std::string& why) {
  return std::string(what) + " " + std::to_string(i + 1) + ": " + why;
}

}  // namespace

std::vector<double> fourier_amplitudes(std::span<const double> samples, double dt, int n) {
  transform tr;
  std::vector<double> a;
  tr.amplitudes(samples, dt, n, a);
  return a;
}

std::vector<double> ko_smooth(std::span<const double> amplitudes, double df,
                              std::span<const double> frequencies, double b) {
  const int bins = static_cast<int>(amplitudes.size());
  const std::shared_ptr<const ko_angles> t = angles_of(b, bins + lanes, 1);
  std::vector<double> out(frequencies.size());
  for (std::size_t f = 0; f < frequencies.size(); ++f) {
    const double u = static_cast<double>(static_cast<quad>(frequencies[f]) / static_cast<quad>(df));
    out[f] = smooth_at(*t, centre_of(b, u, bins), amplitudes.data(), bins);
  }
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
    // The window's angles for the longest record, made once before the threads need them.
    if (req.ko_bandwidth) {
      int longest = 0;
      for (const record& r : req.records) longest = std::max(longest, r.nn);
      for (const component_pair& p : req.pairs) longest = std::max({longest, p.x.nn, p.y.nn});
      angles_of(*req.ko_bandwidth, padded_size(longest) / 2 + 1 + lanes, threads);
    }
    const std::size_t units = req.records.size() + req.pairs.size();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> short_of_memory{false};
    base::run_parallel(
        std::max(1, std::min<int>(threads, static_cast<int>(std::min<std::size_t>(units, 4096)))),
        [&](int) {
          try {
            transform tr;
            std::vector<double> samples, a, ay;
            for (std::size_t u; (u = next.fetch_add(1)) < units;) {
              if (u < req.records.size()) {
                const record& rec = req.records[u];
                const int n = padded_size(rec.nn);
                samples_of(rec, samples);
                tr.amplitudes(samples, rec.dt, n, a);
                evaluate(req, a, n, rec.dt, t.fas.data() + u * nf);
                continue;
              }
              const std::size_t p = u - req.records.size();
              const component_pair& pr = req.pairs[p];
              const int n = padded_size(std::max(pr.x.nn, pr.y.nn));
              samples_of(pr.y, samples);
              tr.amplitudes(samples, pr.x.dt, n, ay);
              samples_of(pr.x, samples);
              tr.amplitudes(samples, pr.x.dt, n, a);
              for (std::size_t k = 0; k < a.size(); ++k) {
                a[k] = std::sqrt(0.5 * (a[k] * a[k] + ay[k] * ay[k]));
              }
              evaluate(req, a, n, pr.x.dt, t.eas.data() + p * nf);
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
