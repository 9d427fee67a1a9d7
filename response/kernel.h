// Interface between the sweep and its per-instruction-set step kernels: plain data only, so that
// nothing inline is compiled under two sets of flags.
#pragma once

namespace spectra::response::detail {

inline constexpr int block_periods = 64;     // periods per work unit, a whole number of vectors
inline constexpr int padded_periods = 3008;  // 2991 periods rounded up to whole blocks

// Step coefficients per period, widened to double (exactly) for the vector lanes.
struct coefficient_table {
  alignas(64) double a11[padded_periods];
  alignas(64) double a12[padded_periods];
  alignas(64) double a21[padded_periods];
  alignas(64) double a22[padded_periods];
  alignas(64) double b11[padded_periods];
  alignas(64) double b12[padded_periods];
  alignas(64) double b21[padded_periods];
  alignas(64) double b22[padded_periods];
  alignas(64) double twice_hw[padded_periods];  // 2 hw, exact in double
  alignas(64) double w2[padded_periods];
};

// One record against block_periods consecutive periods.
struct block_job {
  const coefficient_table* table;
  int first;         // table index of the block's first period, a multiple of block_periods
  const float* ddy;  // the record
  int nn;            // samples to integrate, 2 to capacity
  double dx1;        // velocity at sample 1, as stored in single
  float* sa;         // block_periods peaks each
  float* sv;
  float* sd;
};

void run_block_sse2(const block_job& job);
void run_block_avx2(const block_job& job);
void run_block_avx512(const block_job& job);

}  // namespace spectra::response::detail
