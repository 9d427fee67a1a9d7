// Response of one damped linear oscillator to one sampled ground-acceleration record.
#pragma once

namespace spectra::response {

// Integrates the oscillator of damping `h` and circular frequency `w` under the `nn` samples of
// `ddy` taken every `dt` seconds; writes the histories `acc`, `vel`, `dis` (elements 1 to
// max(nn, 1), that is [0] to [max(nn, 1) - 1]) and returns their peak magnitudes in `sa`, `sv`,
// `sd`. `nd` is the capacity of the four arrays; a larger `nn` integrates the first `nd` samples.
void RESP(float h, float w, float dt, int nn, const float* ddy, float* acc, float* vel, float* dis,
          int nd, float& sa, float& sv, float& sd);

}  // namespace spectra::response
