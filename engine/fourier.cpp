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
#include "engine/isa.h"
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

using ko_kernel = double (*)(const detail::ko_angles_view&, const ko_centre&, const double*, int);

ko_kernel ko_kernel_of(isa path) {
  switch (isa_available(path) ? path : widest_isa()) {
    case isa::avx512:
      return detail::ko_sum_avx512;
    case isa::avx2:
      return detail::ko_sum_avx2;
    case isa::sse2:
      break;
  }
  return detail::ko_sum_sse2;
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
  const ko_kernel kernel = ko_kernel_of(path);
  const int bins = static_cast<int>(amplitudes.size());
  for (std::size_t f = 0; f < centres.size(); ++f) {
    out[f] = kernel(view, centres[f], amplitudes.data(), bins);
  }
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

// The Konno–Ohmachi window of a computation: its angles, and the centres of each transform size
// and sampling interval.
struct ko_plan {
  std::shared_ptr<const ko_angles> angles;
  std::map<std::pair<int, double>, std::vector<ko_centre>> centres;
};

// Writes the spectrum of `amplitudes` (at k / (n dt)) at the request's frequencies into `out`.
void evaluate(const fas_request& req, const ko_plan& plan, const std::vector<double>& amplitudes,
              int n, double dt, double* out) {
  const double bins_per_hz = static_cast<double>(n) * dt;
  if (!req.ko_bandwidth) {
    for (std::size_t f = 0; f < req.frequencies.size(); ++f) {
      out[f] = interpolate(amplitudes, req.frequencies[f] * bins_per_hz);
    }
    return;
  }
  smooth(*plan.angles, plan.centres.at({n, dt}), amplitudes, widest_isa(), out);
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
      const auto add = [&](int nn, double dt) {
        const int n = padded_size(nn);
        longest = std::max(longest, n);
        auto& c = plan.centres[{n, dt}];
        if (c.empty()) {
          c = centres_of(b, static_cast<quad>(n) * static_cast<quad>(dt), req.frequencies,
                         n / 2 + 1);
        }
      };
      for (const record& r : req.records) add(r.nn, r.dt);
      for (const component_pair& p : req.pairs) add(std::max(p.x.nn, p.y.nn), p.x.dt);
      plan.angles = angles_of(b, longest / 2 + 1 + ko_padding, threads);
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
                evaluate(req, plan, a, n, rec.dt, t.fas.data() + u * nf);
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
              evaluate(req, plan, a, n, pr.x.dt, t.eas.data() + p * nf);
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
