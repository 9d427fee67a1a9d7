// Step kernels of the engine for AVX2 with FMA, four oscillators per vector; built with -mavx2
// -mfma and only called when the processor has both.
#include <immintrin.h>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ops_avx2-inl.h"
#include "engine/step-inl.h"

// After the steps: its passes step as they do.
#include "engine/pair_step-inl.h"

}  // namespace

void run_single_avx2(const block_job& job) { step_block<avx2_ops, 4, true>(job); }
void run_double_avx2(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<avx2_ops, 4, false, double>(job);
  } else {
    step_block<avx2_ops, 4, false, float>(job);
  }
}

void run_pair_single_avx2(const pair_job& job) { pair_block<avx2_ops, 4, true>(job); }
void run_pair_double_avx2(const pair_job& job) { pair_block<avx2_ops, 4, false>(job); }

}  // namespace spectra::engine::detail
