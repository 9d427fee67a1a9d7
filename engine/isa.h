// The instruction sets of the engine's vector kernels: which one this processor runs, and the
// kernels of each. Adding one is its kernel file (with its ops-inl.h), one enumerator here, one
// row in isa.cpp and one line in CMakeLists.txt.
#pragma once

#include <span>

namespace spectra::engine {

// Instruction sets of the vector kernels, narrowest first.
enum class isa { sse2, avx2, avx512 };

// Returns whether this processor and operating system run the kernels of `path`.
bool isa_available(isa path);

// Returns the widest instruction set available here.
isa widest_isa();

// Returns the name of `path` for reports.
const char* isa_name(isa path);

// Returns every instruction set that has kernels, narrowest first, available here or not.
std::span<const isa> every_isa();

namespace detail {

struct kernel_set;

// Returns the kernels of `path`, or of the widest available set if this processor lacks it.
const kernel_set& kernels_of(isa path);

}  // namespace detail

}  // namespace spectra::engine
