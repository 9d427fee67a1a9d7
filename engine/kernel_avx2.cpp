// Kernels of the engine for AVX2 with FMA, four oscillators per vector; built with -mavx2
// -mfma and only called when the processor has both.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ops_avx2-inl.h"
#include "engine/step-inl.h"

// After the steps: its passes step as they do.
#include "engine/ko-inl.h"
#include "engine/pair_step-inl.h"

}  // namespace

// This set's kernels, named in its row of isa.cpp; extern, as a namespace-scope const is local.
extern const kernel_set avx2_kernels = {
    step_block<avx2_ops, 4, true>,
    step_block_double<avx2_ops, 4>,
    pair_block<avx2_ops, 2, true>,
    pair_block<avx2_ops, 2, false>,
    ko_sum,
    ko_weights,
    ko_dots<2>,
};

}  // namespace spectra::engine::detail
