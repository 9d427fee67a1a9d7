// Compile-time checks that the floating-point environment can honour the arithmetic rule.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__) || __FINITE_MATH_ONLY__
#error \
    "response/ needs IEEE arithmetic: fast-math and finite-math change results and break the NaN peak rule"
#endif

// Every double expression must be rounded to double by itself, never held wider.
static_assert(FLT_EVAL_METHOD == 0, "response/ needs FLT_EVAL_METHOD == 0");
