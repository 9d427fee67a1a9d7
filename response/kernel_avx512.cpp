// Step kernel of the fast sweep for AVX-512 (F and DQ), eight periods per vector; built with
// -mavx512f -mavx512dq and only called when the processor and the operating system support them.
// GCC 12.2 warns on the intrinsics' own _mm512_undefined_* placeholders (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include "response/fp_guard.h"
#include "response/kernel.h"

namespace spectra::response::detail {
namespace {

#include "response/kernel-inl.h"
#include "response/ops_avx512-inl.h"

}  // namespace

void run_block_avx512(const block_job& job) { step_block<avx512_ops, 4>(job); }

}  // namespace spectra::response::detail
