// The spectrum sweep: the plain loop over RESP and the threaded driver of the step kernels.
#include "response/sweep.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "response/fp_guard.h"
#include "response/kernel.h"
#include "response/resp.h"
#include "response/resp_detail.h"

namespace spectra::response {
namespace {

constexpr int grid_periods = last_period_index - first_period_index + 1;  // 2991
constexpr int blocks_per_record = detail::padded_periods / detail::block_periods;
static_assert(blocks_per_record * detail::block_periods >= grid_periods);
static_assert((blocks_per_record - 1) * detail::block_periods < grid_periods);

std::size_t cell(int j, int j2) {
  return static_cast<std::size_t>(j2 - 1) * capacity + static_cast<std::size_t>(j - 1);
}

const float* record(const float* ddy, int j2) {
  return ddy + static_cast<std::size_t>(j2 - 1) * capacity;
}

using kernel_fn = void (*)(const detail::block_job&);

kernel_fn kernel_of(isa path) {
  switch (path) {
    case isa::avx512:
      return detail::run_block_avx512;
    case isa::avx2:
      return detail::run_block_avx2;
    case isa::sse2:
      break;
  }
  return detail::run_block_sse2;
}

// Everything the threads share; it lives in sweep_fast's frame until every thread has joined.
struct shared_work {
  const detail::coefficient_table* table;
  kernel_fn kernel;
  float h, dt;
  int nn;  // clamped to the capacity, at least 2
  const float* ddy;
  float* sa1;
  float* sv1;
  float* sd1;
  int units;
  std::atomic<int> next{0};
};

// Takes (record, block) units until none is left. `histories` are RESP's arrays for the periods
// whose peaks hold a NaN.
void work(shared_work& s, const sweep_scratch& histories) {
  float sa[detail::block_periods], sv[detail::block_periods], sd[detail::block_periods];
  for (;;) {
    const int unit = s.next.fetch_add(1, std::memory_order_relaxed);
    if (unit >= s.units) return;
    const int j2 = unit / blocks_per_record + 1;
    const int first = unit % blocks_per_record * detail::block_periods;
    const float* const column = record(s.ddy, j2);
    // vel(1) as RESP stores it: the starting velocity of every period.
    const float vel1 =
        static_cast<float>(-(static_cast<double>(column[0]) * static_cast<double>(s.dt)));
    const detail::block_job job{s.table, first, column, s.nn, static_cast<double>(vel1),
                                sa,      sv,    sd};
    s.kernel(job);
    for (int lane = 0; lane < detail::block_periods; ++lane) {
      const int j = first_period_index + first + lane;
      if (j > last_period_index) break;  // padding lanes are computed and dropped
      float a = sa[lane], v = sv[lane], d = sd[lane];
      // A NaN marks a period whose state did not stay finite: its peaks follow RESP's NaN rule
      // and NaN payloads, which only RESP itself reproduces.
      if (std::isnan(a) || std::isnan(v) || std::isnan(d)) {
        RESP(s.h, omega_of(period_of(j)), s.dt, s.nn, column, histories.acc, histories.vel,
             histories.dis, capacity, a, v, d);
      }
      s.sa1[cell(j, j2)] = a;
      s.sv1[cell(j, j2)] = v;
      s.sd1[cell(j, j2)] = d;
    }
  }
}

}  // namespace

void sweep_reference(float h, float dt, int nn, const float* ddy, int nrec, float* period,
                     float* sa1, float* sv1, float* sd1, const sweep_scratch& scratch) {
  for (int j2 = 1; j2 <= nrec; ++j2) {
    // Never copy past the working array, whatever nn says.
    const int copy = nn < capacity ? nn : capacity;
    const float* const column = record(ddy, j2);
    for (int i = 0; i < copy; ++i) scratch.ddy1[i] = column[i];
    for (int j = first_period_index; j <= last_period_index; ++j) {
      period[j - 1] = period_of(j);
      const float omega = omega_of(period[j - 1]);
      float sa = 0.0f, sv = 0.0f, sd = 0.0f;
      RESP(h, omega, dt, nn, scratch.ddy1, scratch.acc, scratch.vel, scratch.dis, capacity, sa, sv,
           sd);
      sa1[cell(j, j2)] = sa;
      sv1[cell(j, j2)] = sv;
      sd1[cell(j, j2)] = sd;
    }
  }
}

bool isa_available(isa path) {
  __builtin_cpu_init();
  switch (path) {
    case isa::avx512:
      // libgcc reports AVX-512 only when the operating system saves the wide registers.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    case isa::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case isa::sse2:
      break;
  }
  return true;  // part of x86-64
}

isa widest_isa() {
  if (isa_available(isa::avx512)) return isa::avx512;
  if (isa_available(isa::avx2)) return isa::avx2;
  return isa::sse2;
}

const char* isa_name(isa path) {
  switch (path) {
    case isa::avx512:
      return "avx512";
    case isa::avx2:
      return "avx2";
    case isa::sse2:
      break;
  }
  return "sse2";
}

void sweep_fast(float h, float dt, int nn, const float* ddy, int nrec, float* period, float* sa1,
                float* sv1, float* sd1, const sweep_scratch& scratch, int threads, isa path) {
  if (nrec < 1) return;
  for (int j = first_period_index; j <= last_period_index; ++j) period[j - 1] = period_of(j);
  if (nn < 2) {
    // No step: RESP's peaks stay at positive zero.
    for (int j2 = 1; j2 <= nrec; ++j2) {
      for (int j = first_period_index; j <= last_period_index; ++j) {
        sa1[cell(j, j2)] = 0.0f;
        sv1[cell(j, j2)] = 0.0f;
        sd1[cell(j, j2)] = 0.0f;
      }
    }
    return;
  }

  // The coefficients depend on the period only: computed once, by RESP's own code. Padding lanes
  // take the periods past last_period_index, which are finite and dropped.
  const auto table = std::make_unique<detail::coefficient_table>();
  for (int k = 0; k < detail::padded_periods; ++k) {
    const detail::coefficients c =
        detail::compute_coefficients(h, omega_of(period_of(first_period_index + k)), dt);
    table->a11[k] = static_cast<double>(c.a11);
    table->a12[k] = static_cast<double>(c.a12);
    table->a21[k] = static_cast<double>(c.a21);
    table->a22[k] = static_cast<double>(c.a22);
    table->b11[k] = static_cast<double>(c.b11);
    table->b12[k] = static_cast<double>(c.b12);
    table->b21[k] = static_cast<double>(c.b21);
    table->b22[k] = static_cast<double>(c.b22);
    table->twice_hw[k] = 2.0 * static_cast<double>(c.hw);
    table->w2[k] = static_cast<double>(c.w2);
  }

  shared_work s;
  s.table = table.get();
  s.kernel = kernel_of(isa_available(path) ? path : widest_isa());
  s.h = h;
  s.dt = dt;
  s.nn = nn < capacity ? nn : capacity;
  s.ddy = ddy;
  s.sa1 = sa1;
  s.sv1 = sv1;
  s.sd1 = sd1;
  s.units = nrec * blocks_per_record;

  int count = threads > 0 ? threads : base::processors_available();
  if (count > s.units) count = s.units;

  // RESP's arrays for the other threads, allocated here so that no other thread allocates; pages
  // are touched only where a period falls back to RESP.
  const std::size_t per_thread = 3 * static_cast<std::size_t>(capacity);
  const std::unique_ptr<float[]> spare(new float[per_thread * static_cast<std::size_t>(count - 1)]);
  std::vector<sweep_scratch> histories(static_cast<std::size_t>(count), scratch);
  for (std::size_t t = 1; t < histories.size(); ++t) {
    float* const acc = spare.get() + per_thread * (t - 1);
    histories[t] = {nullptr, acc, acc + capacity, acc + 2 * capacity};
  }
  base::run_parallel(count, [&](int t) { work(s, histories[static_cast<std::size_t>(t)]); });
}

}  // namespace spectra::response
