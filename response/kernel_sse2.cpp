// Step kernel of the fast sweep for the x86-64 baseline: SSE2, two periods per vector.
#include <emmintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

#include "response/kernel-inl.h"
#include "response/ops_sse2-inl.h"

}  // namespace

void run_block_sse2(const block_job& job) { step_block<sse2_ops, 4>(job); }

}  // namespace spectra::response::detail
