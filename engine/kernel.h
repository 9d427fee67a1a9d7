// Interface between the engine and its per-instruction-set step kernels: plain data only, so that
// nothing inline is compiled under two sets of flags.
#pragma once

namespace spectra::engine::detail {

inline constexpr int block_periods = 64;  // periods per work unit, a whole number of passes

// Step coefficients of block_periods consecutive oscillators, each column 64-byte aligned. In the
// single arithmetic every value is a single widened exactly.
struct coefficient_columns {
  const double* a11;
  const double* a12;
  const double* a21;
  const double* a22;
  const double* b11;
  const double* b12;
  const double* b21;
  const double* b22;
  const double* twice_hw;
  const double* w2;
};

// One record against one block of oscillators.
struct block_job {
  coefficient_columns c;
  const float* ddy;          // the record
  const double* ddy_double;  // the record in double instead, when not null (double arithmetic)
  int nn;                    // its samples, at least 1
  int tail;                  // zero samples after them
  double dx1;                // starting velocity of every oscillator
  double* sa;  // block_periods peaks each; a NaN marks a state that left the finite range
  double* sv;
  double* sd;
};

void run_single_sse2(const block_job& job);
void run_single_avx2(const block_job& job);
void run_single_avx512(const block_job& job);
void run_double_sse2(const block_job& job);
void run_double_avx2(const block_job& job);
void run_double_avx512(const block_job& job);

}  // namespace spectra::engine::detail
