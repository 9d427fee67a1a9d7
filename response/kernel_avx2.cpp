// Step kernel of the fast sweep for AVX2 with FMA, four periods per vector; built with -mavx2
// -mfma and only called when the processor has both.
#include <immintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

#include "response/kernel-inl.h"
#include "response/ops_avx2-inl.h"

}  // namespace

void run_block_avx2(const block_job& job) { step_block<avx2_ops, 4>(job); }

}  // namespace spectra::response::detail
