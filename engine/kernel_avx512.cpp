// Kernels of the engine for AVX-512 (F and DQ), eight oscillators per vector; built with
// -mavx512f -mavx512dq and only called when the processor and the operating system support them.
// GCC 12.2 warns on the intrinsics' own _mm512_undefined_* placeholders (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ops_avx512-inl.h"
#include "engine/step-inl.h"

// After the steps: its passes step as they do.
#include "engine/ko-inl.h"
#include "engine/pair_step-inl.h"

}  // namespace

// This set's kernels, named in its row of isa.cpp; extern, as a namespace-scope const is local.
// The single step waits on its roundings and needs six vectors a pass to hide them; the double
// step is slower with six than with four (one record, one thread: 12.4 against 11.1 ms).
extern const kernel_set avx512_kernels = {
    step_block<avx512_ops, 6, true>,
    step_block_double<avx512_ops, 4>,
    pair_block<avx512_ops, 2, true>,
    pair_block<avx512_ops, 2, false>,
    ko_sum,
    ko_weights,
    ko_dots<4>,
};

}  // namespace spectra::engine::detail
