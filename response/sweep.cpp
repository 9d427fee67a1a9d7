// The spectrum sweep's plain loop over RESP, and the instruction sets of the engine's kernels.
#include "response/sweep.h"

#include <cstddef>

#include "response/fp_guard.h"
#include "response/resp.h"

namespace spectra::response {
namespace {

std::size_t cell(int j, int j2) {
  return static_cast<std::size_t>(j2 - 1) * capacity + static_cast<std::size_t>(j - 1);
}

const float* record(const float* ddy, int j2) {
  return ddy + static_cast<std::size_t>(j2 - 1) * capacity;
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

}  // namespace spectra::response
