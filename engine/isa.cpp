// The table of instruction sets: one row each, its run-time test and its kernels.
#include "engine/isa.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "engine/kernel.h"

namespace spectra::engine {

namespace detail {

// Defined by each set's kernel file.
extern const kernel_set sse2_kernels;
extern const kernel_set avx2_kernels;
extern const kernel_set avx512_kernels;

}  // namespace detail

namespace {

struct isa_row {
  isa id;
  const char* name;
  // Called here, never in a kernel file: code built with wider flags must not run before it.
  bool (*available)();
  const detail::kernel_set* kernels;
};

// In the order of `isa`.
constexpr isa_row rows[] = {
    {isa::sse2, "sse2", [] { return true; }, &detail::sse2_kernels},  // part of x86-64
    {isa::avx2, "avx2",
     [] { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); },
     &detail::avx2_kernels},
    // libgcc reports AVX-512 only when the operating system saves the wide registers.
    {isa::avx512, "avx512",
     [] { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"); },
     &detail::avx512_kernels},
};

constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (static_cast<std::size_t>(rows[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "rows are indexed by the enum");

constexpr auto every = [] {
  std::array<isa, std::size(rows)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = rows[i].id;
  return ids;
}();

// A value outside the enum is taken as the baseline, which every processor runs.
const isa_row& row_of(isa path) {
  const auto i = static_cast<std::size_t>(path);
  return rows[i < std::size(rows) ? i : 0];
}

}  // namespace

bool isa_available(isa path) {
  __builtin_cpu_init();
  return row_of(path).available();
}

isa widest_isa() {
  for (std::size_t i = std::size(rows); i-- > 1;) {
    if (isa_available(rows[i].id)) return rows[i].id;
  }
  return rows[0].id;
}

const char* isa_name(isa path) { return row_of(path).name; }

std::span<const isa> every_isa() { return every; }

namespace detail {

const kernel_set& kernels_of(isa path) {
  return *row_of(isa_available(path) ? path : widest_isa()).kernels;
}

}  // namespace detail

}  // namespace spectra::engine
