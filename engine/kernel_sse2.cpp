// Kernels of the engine for the x86-64 baseline: SSE2, two oscillators per vector.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kernel.h"
#include "response/fp_guard.h"

namespace spectra::engine::detail {
namespace {

#include "engine/ops_sse2-inl.h"
#include "engine/step-inl.h"

// After the steps: its passes step as they do.
#include "engine/ko-inl.h"
#include "engine/pair_step-inl.h"

}  // namespace

// This set's kernels, named in its row of isa.cpp; extern, as a namespace-scope const is local.
extern const kernel_set sse2_kernels = {
    step_block<sse2_ops, 4, true>,
    step_block_double<sse2_ops, 4>,
    pair_block<sse2_ops, 4, true>,
    pair_block<sse2_ops, 4, false>,
    ko_sum,
    ko_weights,
    ko_dots<2>,
};

}  // namespace spectra::engine::detail
