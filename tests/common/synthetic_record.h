// A deterministic record with the look of an accelerogram, for the sweep's tests and benchmarks.
#pragma once

#include <cmath>
#include <cstdint>

namespace spectra::test_data {

// Writes `nn` samples at 0.01 s: a few decaying tones plus noise, different for each `seed`.
inline void synthetic_record(float* out, int nn, unsigned seed) {
  std::uint32_t state = 2463534242u + seed;
  for (int i = 0; i < nn; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double t = 0.01 * i;
    const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
    const double motion =
        std::exp(-0.2 * t) *
        (3.0 * std::sin(7.1 * t + seed) + 1.5 * std::sin(23.0 * t) + 0.8 * std::sin(61.0 * t));
    out[i] = static_cast<float>(motion + 0.3 * noise);
  }
}

}  // namespace spectra::test_data
