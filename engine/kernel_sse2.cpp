// Step kernels of the engine for the x86-64 baseline: SSE2, two oscillators per vector.
#include <emmintrin.h>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ops_sse2-inl.h"
#include "engine/step-inl.h"

// After the steps: its passes step as they do.
#include "engine/pair_step-inl.h"

}  // namespace

void run_single_sse2(const block_job& job) { step_block<sse2_ops, 4, true>(job); }
void run_double_sse2(const block_job& job) {
  if (job.ddy_double != nullptr) {
    step_block<sse2_ops, 4, false, double>(job);
  } else {
    step_block<sse2_ops, 4, false, float>(job);
  }
}

void run_pair_single_sse2(const pair_job& job) { pair_block<sse2_ops, 4, true>(job); }
void run_pair_double_sse2(const pair_job& job) { pair_block<sse2_ops, 4, false>(job); }

}  // namespace spectra::engine::detail
